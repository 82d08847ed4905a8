/*
 * Keeps the elements ascending as they are inserted and renders each one as its value with no
 * decimals, with a leading '-' for rear ends, joined by '!'. For example, a front end at 1200 and
 * a rear end at 1500 give "1200!-1500".
 */
#include "SortedList.h"

#include "support/StringUtils.h"

#include <cstddef>

void TSortedListElement::AppendValueStr(std::string& AOut) const {
    if (!FPositiv) AOut += '-';
    support::AppendFixed0(AOut, FValue);
}

std::string TSortedListElement::ValueStr() const {
    std::string s;
    AppendValueStr(s);
    return s;
}

const TSortedListElement& TSortedList::AddSorted(double AValue, bool APositiv) {
    std::size_t pos = FItems.size();
    // The scan runs back from the end. For example, with items 1, 3, 3, adding 3 stops at position
    // 3, after the equal values.
    while (pos > 0 && FItems[pos - 1].Value() > AValue)
        --pos;
    return *FItems.emplace(FItems.begin() + static_cast<std::ptrdiff_t>(pos), AValue, APositiv);
}

const TSortedListElement* TSortedList::GetElement(int ix) const {
    // Outside the list the result is null.
    return ix < 0 || ix >= Count() ? nullptr : &FItems[static_cast<std::size_t>(ix)];
}

std::string TSortedList::GetValue() const {
    std::string s;
    AppendValue(s);
    return s;
}

void TSortedList::AppendValue(std::string& AOut) const {
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        // The separator goes only between elements, so an empty list gives an empty text.
        if (i > 0) AOut += '!';
        FItems[i].AppendValueStr(AOut);
    }
}
