// The pictures of the configuration dialogs, drawn here so that the library needs no image files.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace config_gui {

// Side of the server status pictures, in pixels.
inline constexpr int kStatusPictureSize = 50;
// Side of the tool-bar pictures, in pixels.
inline constexpr int kToolPictureSize = 20;

// The server answers (a green disc with a tick) or does not (a red disc with a cross).
QPixmap ServerStatusPicture(bool AAnswers);

enum class TToolPicture { Add, Delete, Import };
// A tool-bar picture in colour, or its grey form for the disabled state.
QPixmap ToolPicture(TToolPicture APicture, bool AEnabled);
// Both forms in one icon.
QIcon ToolIcon(TToolPicture APicture);

} // namespace config_gui
