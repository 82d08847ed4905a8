// Numbered integer values exchanged with the server each step (a controller's AP values and
// phase values), each with the value sent and the value received, bound to the simulator's input
// and output channels of the same number.
#pragma once

#include "abi/CoreAbi.h"
#include "server_client/MavoTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TValueProperty { vpRead = 0, vpWrite = 1, vpInput = 2, vpOutput = 3 };
using TValueProperties = uint8_t; // one bit per TValueProperty, vpRead lowest
inline constexpr TValueProperties kAllValueProperties = 0x0F;

class TMavoValueList;

class TMavoValue {
  public:
    TMavoValue(TMavoValueList* AOwner, int32_t ANr, std::string AName);

    int32_t Nr() const { return FNr; }
    const std::string& Name() const { return FName; }
    // Reading gives the value sent to the server, writing sets the value received from it.
    int32_t Value() const { return FReadValue; }
    void SetValue(int32_t AValue) { FWriteValue = AValue; }
    int32_t ReadValue() const { return FReadValue; }
    int32_t WriteValue() const { return FWriteValue; }
    int32_t IxMavo() const { return FIxMavo; }
    void SetIxMavo(int32_t v) { FIxMavo = v; }
    TValueProperties ValueProperties() const { return FValueProperties; }
    void SetValueProperties(TValueProperties v) { FValueProperties = v; }
    int MavoIx() const;

    // The value to send this step: what the server sent last, unless the input channel with the
    // value's number holds a value.
    int32_t SetReadValue(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No);
    // Hands the received value to the output channel with the value's number.
    int32_t SetWriteValue(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No);
    void CommitValue() { FReadValue = FWriteValue; }

  private:
    bool Has(TValueProperty p) const { return (FValueProperties >> p) & 1; }

    TMavoValueList* FOwner;
    int32_t FNr;
    std::string FName;
    int32_t FReadValue = 0;
    int32_t FWriteValue = 0;
    int32_t FIxMavo = -1;
    TValueProperties FValueProperties = kAllValueProperties;
};

class TMavoValueList {
  public:
    ~TMavoValueList() { FOnLogMsg = nullptr; }

    TMavoValue* AddObj(int32_t ANr, const std::string& AName);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMavoValue* GetMavoValue(int ix) const;
    void SetMavoValue(int ix, std::unique_ptr<TMavoValue> AValue);
    int IndexByNr(int32_t ANr) const;
    TMavoValue* MavoValueByNr(int32_t ANr) const;
    int IndexByName(const std::string& AName) const;
    TMavoValue* MavoValueByName(const std::string& AName) const;
    int32_t NrByName(const std::string& AName) const;
    std::string NameByNr(int32_t ANr) const;

    void SetReadValues(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No);
    void SetWriteValues(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No);

    const TLogMsg& OnLogMsg() const { return FOnLogMsg; }
    void SetOnLogMsg(TLogMsg AHook) { FOnLogMsg = std::move(AHook); }
    void DoLogMsg(TLogLevelType ALevel, const std::string& AText) const;

  private:
    std::vector<std::unique_ptr<TMavoValue>> FItems;
    TLogMsg FOnLogMsg;
};
