// The configuration library's exports. Behind them stands exactly one root object while the
// library is loaded: created when it is loaded, freed when it is unloaded. No failure leaves an
// exported function.
#include "abi/Export.h"
#include "abi/SignalGuiAbi.h"
#include "config_gui/VissimDlgList.h"

#include <cstdint>
#include <memory>

namespace {

// Lives from the library's loading to its unloading.
struct TRootHolder {
    std::unique_ptr<TVissimDlgList> root;
    TRootHolder() {
        try {
            root = std::make_unique<TVissimDlgList>();
        } catch (...) {
            // Without a root object every export answers 0.
        }
    }
    ~TRootHolder() {
        try {
            root.reset();
        } catch (...) {
        }
    }
} VissimDlgList;

} // namespace

MAVO_EXPORT int SignalGUISetValue(unsigned int type, unsigned int sc_no, unsigned int index1,
                                  unsigned int index2, int long_value, double double_value,
                                  const char* string_value) {
    if (!VissimDlgList.root) return 0;
    try {
        return VissimDlgList.root->SignalGUISetValue(type, sc_no, index1, index2, long_value,
                                                     double_value, string_value);
    } catch (...) {
        return 0;
    }
}

MAVO_EXPORT int SignalGUIGetValue(unsigned int type, unsigned int sc_no, unsigned int index1,
                                  unsigned int index2, int* long_value, double* double_value,
                                  char* string_value) {
    if (!VissimDlgList.root) return 0;
    try {
        return VissimDlgList.root->SignalGUIGetValue(type, sc_no, index1, index2, long_value,
                                                     double_value, string_value);
    } catch (...) {
        return 0;
    }
}

MAVO_EXPORT int SignalGUIExecuteCommand(unsigned int number, unsigned int sc_no) {
    if (!VissimDlgList.root) return 0;
    try {
        return VissimDlgList.root->SignalGUIExecuteCommand(number, sc_no);
    } catch (...) {
        return 0;
    }
}
