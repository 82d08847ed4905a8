// The simulator's side of the controller library: its three exports behind an interface, so
// that the simulation can also talk to a recording stand-in.
#pragma once

#include "platform/DynLib.h"

#include <cstdint>
#include <stdexcept>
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

class LibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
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
    using TSetValue = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, double, char*);
    using TGetValue = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t*, double*, char*);
    using TCommand = int32_t (*)(int32_t, int32_t);

    platform::LibHandle handle_ = nullptr;
    TSetValue set_ = nullptr;
    TGetValue get_ = nullptr;
    TCommand command_ = nullptr;
};

} // namespace simhost
