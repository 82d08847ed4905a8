// The simulator's side of the configuration library (the signal-GUI plug-in): its three exports
// behind an interface, so that the editor can also talk to the library's code in a test.
#pragma once

#include "LoadedLibrary.h"
#include "abi/SignalGuiAbi.h"

#include <cstdint>
#include <string>

namespace simhost {

class SignalGuiApi {
  public:
    virtual ~SignalGuiApi() = default;
    virtual int SetValue(uint32_t type, uint32_t sc, uint32_t idx1, uint32_t idx2, int32_t intValue,
                         double realValue, const char* text) = 0;
    virtual int GetValue(uint32_t type, uint32_t sc, uint32_t idx1, uint32_t idx2, int32_t* intOut,
                         double* realOut, char* textOut) = 0;
    virtual int Command(uint32_t number, uint32_t sc) = 0;
};

// A loaded configuration library; released when the object goes. Throws LibraryError naming the
// file and what is wrong.
class SignalGuiLibrary final : public SignalGuiApi {
  public:
    explicit SignalGuiLibrary(const std::string& path);
    SignalGuiLibrary(const SignalGuiLibrary&) = delete;
    SignalGuiLibrary& operator=(const SignalGuiLibrary&) = delete;

    int SetValue(uint32_t type, uint32_t sc, uint32_t idx1, uint32_t idx2, int32_t intValue,
                 double realValue, const char* text) override;
    int GetValue(uint32_t type, uint32_t sc, uint32_t idx1, uint32_t idx2, int32_t* intOut,
                 double* realOut, char* textOut) override;
    int Command(uint32_t number, uint32_t sc) override;

  private:
    LoadedLibrary library_;
    TSignalGUISetValue set_ = nullptr;
    TSignalGUIGetValue get_ = nullptr;
    TSignalGUIExecuteCommand command_ = nullptr;
};

} // namespace simhost
