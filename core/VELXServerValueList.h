// The VELX servers (address and port) used by the controllers and the central of one controller
// list, with their role and whether the core has them running.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Role of a server entry. An entry starts as ostStg until SetServerTyp changes it.
enum TVELXServerTyp { ostStg = 0, ostZentrale = 1, ostStgZentrale = 2 };

class TVELXServerValueList;

class TVELXServerValue {
  public:
    // The address is taken by value and moved in. The role starts as ostStg and the run code at 0,
    // so a new entry never reads as running.
    TVELXServerValue(TVELXServerValueList* AOwner, std::string AServerIP, int32_t AServerPort)
        : FOwner(AOwner), FServerIP(std::move(AServerIP)), FServerPort(AServerPort) {}
    const std::string& VELXServerIP() const { return FServerIP; }
    int32_t VELXServerPort() const { return FServerPort; }
    TVELXServerTyp ServerTyp() const { return FServerTyp; }
    void SetServerTyp(TVELXServerTyp v) { FServerTyp = v; }
    int32_t RunCode() const { return FRunCode; }
    void SetRunCode(int32_t v) { FRunCode = v; }
    // Only a positive code counts, so both 0 and a failed start (-1) read as not running.
    bool IsRunning() const { return FRunCode > 0; }

  private:
    TVELXServerValueList* FOwner;
    std::string FServerIP;
    int32_t FServerPort;
    TVELXServerTyp FServerTyp = ostStg;
    int32_t FRunCode = 0; // 0 not handled or stopped, 1 started or reached, -1 start failed
};

class TVELXServerValueList {
  public:
    TVELXServerValue* AddObj(const std::string& AServerIP, int32_t AServerPort);
    TVELXServerValue* AddNewStg(const std::string& AServerIP, int32_t AServerPort);
    TVELXServerValue* AddNewZentrale(const std::string& AServerIP, int32_t AServerPort);
    int GetIxByIPPort(const std::string& AServerIP, int32_t AServerPort) const;
    TVELXServerValue* GetVELXServerValueByIPPort(const std::string& AServerIP,
                                                 int32_t AServerPort) const;
    bool IsNewVELXServerValue(const std::string& AServerIP, int32_t AServerPort) const;
    bool IsRunning(const std::string& AServerIP, int32_t AServerPort) const;
    void SetRunning(const std::string& AServerIP, int32_t AServerPort, int32_t ARunCode);
    int Count() const { return static_cast<int>(FItems.size()); }
    TVELXServerValue* GetVELXServerValue(int ix) const;
    // Takes ownership of AValue through the unique_ptr.
    void SetVELXServerValue(int ix, std::unique_ptr<TVELXServerValue> AValue);

  private:
    // Entries sit on the heap behind unique_ptr, so growing the vector does not move them.
    // Pointers handed out by the Add and Get members stay valid while the entry is held here.
    std::vector<std::unique_ptr<TVELXServerValue>> FItems;
};
