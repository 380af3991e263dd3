// SmartKiller Sweep: started once, it removes CoolWWWSearch.SmartKiller and
// says what it did.
#include "platform/win32_services.h"
#include "removal/removal_run.h"

int main() { return removal::RunProgram(platform::RealServices()); }
