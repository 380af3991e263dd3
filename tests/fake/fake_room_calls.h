// The declarations of a room's calls, made from the rows of calls.h that
// name the room: read inside the room's class (no include guard), after
// defining SWEEP_FAKE_<room>(declaration) as declaration for each room
// whose rows it answers. Undefines those again.
#ifndef SWEEP_FAKE_System
#define SWEEP_FAKE_System(declaration)
#endif
#ifndef SWEEP_FAKE_Files
#define SWEEP_FAKE_Files(declaration)
#endif
#ifndef SWEEP_FAKE_Folders
#define SWEEP_FAKE_Folders(declaration)
#endif
#ifndef SWEEP_FAKE_Processes
#define SWEEP_FAKE_Processes(declaration)
#endif
#ifndef SWEEP_FAKE_Registry
#define SWEEP_FAKE_Registry(declaration)
#endif
#ifndef SWEEP_FAKE_EventLog
#define SWEEP_FAKE_EventLog(declaration)
#endif
#ifndef SWEEP_FAKE_Desktop
#define SWEEP_FAKE_Desktop(declaration)
#endif

#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) \
  SWEEP_FAKE_##room(result name parameters;)
#include "platform/calls.h"

#undef SWEEP_FAKE_System
#undef SWEEP_FAKE_Files
#undef SWEEP_FAKE_Folders
#undef SWEEP_FAKE_Processes
#undef SWEEP_FAKE_Registry
#undef SWEEP_FAKE_EventLog
#undef SWEEP_FAKE_Desktop
