// Test-only: loads PSAPI.dll by its bare name, as a program that trusts the
// DLL search order would. Beside a planted psapi.dll it shows that the plant
// is taken, so a test that finds the sweep does not take it can fail.
#include <windows.h>

int main() { return LoadLibraryA("PSAPI.dll") != nullptr ? 0 : 1; }
