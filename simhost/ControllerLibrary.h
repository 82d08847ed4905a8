// The simulator's side of the controller library: its three exports behind an interface, so
// that the simulation can also talk to a recording stand-in.
#pragma once

#include "LoadedLibrary.h"
#include "abi/ControllerAbi.h"

#include <cstdint>
#include <string>

namespace simhost {

class ControllerApi {
  public:
    virtual ~ControllerApi() = default;
    virtual int32_t SetValue(int32_t type, int32_t sc, int32_t idx1, int32_t idx2, int32_t intValue,
                             double realValue, const char* text) = 0;
    virtual int32_t GetValue(int32_t type, int32_t sc, int32_t idx1, int32_t idx2, int32_t* intOut,
                             double* realOut, char* textOut) = 0;
    virtual int32_t Command(int32_t command, int32_t sc) = 0;
};

// A loaded controller library; released when the object goes.
class ControllerLibrary final : public ControllerApi {
  public:
    // Loads the library and looks up its exports; throws LibraryError naming the file and
    // what is wrong.
    explicit ControllerLibrary(const std::string& path);
    ~ControllerLibrary() override;
    ControllerLibrary(const ControllerLibrary&) = delete;
    ControllerLibrary& operator=(const ControllerLibrary&) = delete;

    int32_t SetValue(int32_t type, int32_t sc, int32_t idx1, int32_t idx2, int32_t intValue,
                     double realValue, const char* text) override;
    int32_t GetValue(int32_t type, int32_t sc, int32_t idx1, int32_t idx2, int32_t* intOut,
                     double* realOut, char* textOut) override;
    int32_t Command(int32_t command, int32_t sc) override;

    // Unloads the library now (the destructor does it otherwise).
    void Release();

  private:
    LoadedLibrary library_;
    TControllerSetValue set_ = nullptr;
    TControllerGetValue get_ = nullptr;
    TControllerExecuteCommand command_ = nullptr;
};

} // namespace simhost
