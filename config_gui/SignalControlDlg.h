// The windows of a controller record: its two dialogs, and the question whether the server's
// signal groups replace the record's.
#pragma once

#include <cstdint>

class TConfigServer;
class TSignalControl;

namespace config_gui {

// Runs the configuration dialog (ShowDialog) or the signal group dialog (ShowSgrDialog) for the
// record and returns its result; the Qt application made for it goes with it.
int32_t ShowDialog(TSignalControl& ARecord, TConfigServer& AServer);
int32_t ShowSgrDialog(TSignalControl& ARecord, TConfigServer& AServer);

// Compares the record's groups with its server's (started for the question if it did not run)
// and offers to take the server's; false when the user declines.
bool CheckSgrs(TSignalControl& ARecord, TConfigServer& AServer);

} // namespace config_gui
