// Index access and searches over the core's owning lists (vectors of unique pointers).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace core_detail {

// Position of the first item for which the predicate holds, or -1.
template <class List, class Pred> int FirstIndex(const List& items, Pred pred) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] && pred(*items[i])) return static_cast<int>(i);
    return -1;
}

// The item at a position, or null outside the list.
template <class Item> Item* At(const std::vector<std::unique_ptr<Item>>& items, int ix) {
    return ix < 0 || ix >= static_cast<int>(items.size())
               ? nullptr
               : items[static_cast<std::size_t>(ix)].get();
}

// Replaces the item at a position; ignored outside the list.
template <class Item>
void SetAt(std::vector<std::unique_ptr<Item>>& items, int ix, std::unique_ptr<Item> value) {
    if (ix >= 0 && ix < static_cast<int>(items.size()))
        items[static_cast<std::size_t>(ix)] = std::move(value);
}

} // namespace core_detail
