#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace ondrel::tags {

/// Lists of items that know their own position (an Index member), held by value or by unique_ptr.
namespace itemlist {

    template <typename T> struct isUniquePtr : std::false_type {
    };
    template <typename T> struct isUniquePtr<std::unique_ptr<T>> : std::true_type {
    };

    template <typename T> T& item(T& x) { return x; }
    template <typename T> T& item(std::unique_ptr<T>& p) { return *p; }
    template <typename T> T& item(const std::unique_ptr<T>& p) { return *p; }

    /// The first item that matches, or nullptr.
    template <typename List, typename Pred> auto find(List& list, Pred pred) -> decltype(&item(list.front()))
    {
        for (auto& x : list) {
            if (pred(item(x)))
                return &item(x);
        }
        return nullptr;
    }

    template <typename List> void renumber(List& list)
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            item(list[i]).Index = int(i);
    }

    /// Appends a new item and returns it.
    template <typename List> auto& append(List& list)
    {
        using Element = typename List::value_type;
        if constexpr (isUniquePtr<Element>::value)
            list.push_back(std::make_unique<typename Element::element_type>());
        else
            list.emplace_back();
        auto& added = item(list.back());
        added.Index = int(list.size() - 1);
        return added;
    }

    /// Removes the item at index; false for a bad index.
    template <typename List> bool eraseAt(List& list, std::size_t index)
    {
        if (index >= list.size())
            return false;
        list.erase(list.begin() + std::ptrdiff_t(index));
        renumber(list);
        return true;
    }

    /// Removes every item that matches; returns how many went.
    template <typename List, typename Pred> std::size_t eraseIf(List& list, Pred pred)
    {
        const std::size_t removed = std::erase_if(list, pred);
        renumber(list);
        return removed;
    }

} // namespace itemlist

} // namespace ondrel::tags
