// Loaded by a test into a process where Qt is already loaded by another library: tells which of
// the meta types registered with Qt were registered from a library that is no longer loaded. Qt
// keeps a registered type's description where the registering library had it, so such a type is
// read from freed memory the next time anyone asks Qt for it by name.
#include "abi/Export.h"
#include "platform/DynLib.h"

#include <QMetaType>
#include <QtGlobal>

#include <string>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

// One line per such type: its id. Empty when there is none.
MAVO_EXPORT const char* TypesOfUnloadedLibraries() {
    static std::string lines;
    lines.clear();
    // Qt warns once about the first id past the last registered type.
    const QtMessageHandler previous = qInstallMessageHandler(Quiet);
    for (int id = QMetaType::User + 1;; ++id) {
        const QMetaType type(id);
        if (!type.isValid()) break;
        if (platform::ModuleFileName(type.iface()).empty()) lines += std::to_string(id) + "\n";
    }
    qInstallMessageHandler(previous);
    return lines.c_str();
}
