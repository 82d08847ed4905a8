// Protocol lines of the core that other programs recognise: simhost tells from them which
// signal groups and detectors one side's supply lacks. One home for each text, so that a changed
// wording changes both sides. They are formats (%s the name, %d the number) and pass through the
// translation lookup like every user text.
#pragma once

namespace support {

inline constexpr const char* kTextSignalGroupNotOnServer =
    "Die Signalgruppe %s (%d) existiert nicht in der MAVO+-Versorgung.";
inline constexpr const char* kTextSignalGroupNotInSimulator =
    "Die Signalgruppe %s (%d) existiert nicht in der VISSIM-Versorgung.";
inline constexpr const char* kTextDetectorNotOnServer =
    "Der Detektor %s (%d) existiert nicht in der MAVO+-Versorgung.";
inline constexpr const char* kTextDetectorNotInSimulator =
    "Der Detektor %s (%d) existiert nicht in der VISSIM-Versorgung.";

} // namespace support
