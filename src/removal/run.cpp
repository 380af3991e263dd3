/*
 * Turns an outcome into one line of the Report and sets the flags the exit code needs. Text joins
 * the run's report before it goes to the output, if there is one, and the event of a line follows
 * last.
 */
#include "removal/run.h"

#include "removal/threat_catalogue.h"

namespace removal {

using platform::Text;

const Text kProgramTitle = "SmartKiller Sweep";

void AppendToReport(Run& run, const Text& text) {
  run.report += text;
  if (run.output != nullptr) run.output->Append(text);
}

namespace {

Text OutcomeLine(Run& run, Outcome outcome, const Text& path) {
  // Indexed by the value of Outcome, so the order must match the enum: Found is 4 and picks ")
  // found."; a new Outcome needs its ending at the same position.
  static const char* const kEndings[] = {") terminated.\r\n", ") NOT terminated.\r\n",
                                        ") removed.\r\n", ") NOT removed.\r\n", ") found.\r\n",
                                        ") could not be checked.\r\n"};
  if (outcome == Outcome::NotTerminated || outcome == Outcome::NotRemoved) run.actionFailed = true;
  if (outcome == Outcome::NotChecked) run.notChecked = true;
  const Text line = kThreatName + (" (" + path) + kEndings[static_cast<int>(outcome)];
  AppendToReport(run, line);
  return line;
}

}  // namespace

void AppendOutcome(Run& run, Outcome outcome, const Text& path, std::uint32_t processId) {
  const Text line = OutcomeLine(run, outcome, path);
  if (run.output != nullptr) run.output->Action(outcome, path, processId, line);
}

void AppendEntryOutcome(Run& run, Outcome outcome, const Text& entry) {
  const Text line = OutcomeLine(run, outcome, entry);
  if (run.output != nullptr) run.output->EntryAction(outcome, entry, line);
}

void AppendNotFound(Run& run) {
  AppendToReport(run, kThreatName + Text(" has not been found on your system.\r\n"));
}

}  // namespace removal
