// One detector's front-end and rear-end times of one step, ascending: the detector's text in the
// run message.
#pragma once

#include <string>
#include <vector>

class TSortedListElement {
  public:
    TSortedListElement(double AValue, bool APositiv) : FValue(AValue), FPositiv(APositiv) {}
    double Value() const { return FValue; }
    bool Positiv() const { return FPositiv; }
    // "%.0f" for a front end, "-%.0f" for a rear end.
    std::string ValueStr() const;
    void AppendValueStr(std::string& AOut) const;

  private:
    double FValue;
    bool FPositiv;
};

class TSortedList {
  public:
    // Inserts after the last element that is not greater, so equal values keep their order.
    const TSortedListElement& AddSorted(double AValue, bool APositiv);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TSortedListElement* GetElement(int ix) const;
    void Clear() { FItems.clear(); }
    // The elements' texts joined by "!".
    std::string GetValue() const;
    void AppendValue(std::string& AOut) const;

  private:
    std::vector<TSortedListElement> FItems;
};
