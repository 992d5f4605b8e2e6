// SPDX-License-Identifier: GPL-3.0-or-later
// The shared machinery of the message tables. Each library owns the table of
// its own user-visible texts (core/coremessages.h, remote/remotemessages.h, ...):
// an enum class with a last entry Count_, and next to it
//     const char* MessageText(E id);
//     constexpr MsgDomain MessageDomain(E);
// Everything here works on any such table: filling in a text, naming an entry
// as a MsgId, making the Error of a zt::Result from it.
#pragma once

#include "base/result.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zt {

// The pattern with each "%s" or "%d" replaced by the next argument in order.
std::string FormatText(std::string_view pattern, const std::vector<std::string>& args);

template <class E>
concept MessageEnum = std::is_enum_v<E> && requires(E id) {
    { MessageText(id) } -> std::convertible_to<const char*>;
    { MessageDomain(id) } -> std::same_as<MsgDomain>;
};

template <MessageEnum E>
constexpr MsgId ToMsgId(E id) {
    return {MessageDomain(id), int(id)};
}

// The UTF-8 text of a table entry, filled in with `args`.
template <MessageEnum E>
std::string FormatMessage(E id, const std::vector<std::string>& args = {}) {
    return FormatText(MessageText(id), args);
}

// The error of a table entry: its id, its filled-in German text, an English
// detail and a number the caller may act on.
template <MessageEnum E>
Error MakeError(E id, const std::vector<std::string>& args = {}, std::string detail = {}, int code = 0) {
    return Error(ToMsgId(id), FormatMessage(id, args), std::move(detail), code);
}

template <MessageEnum E>
Failure Fail(E id, const std::vector<std::string>& args = {}, std::string detail = {}, int code = 0) {
    return Failure(MakeError(id, args, std::move(detail), code));
}

// Building a library's table: a list of entries is turned into an index at
// compile time; an entry missing or given twice does not compile.
template <class E>
struct MessageEntry {
    E id;
    const char* text;
};

template <class E, std::size_t N>
consteval std::array<const char*, std::size_t(E::Count_)> IndexMessages(const MessageEntry<E> (&table)[N]) {
    std::array<const char*, std::size_t(E::Count_)> index{};
    for (const auto& e : table) {
        if (index[std::size_t(e.id)] != nullptr) throw "a message is given twice";
        index[std::size_t(e.id)] = e.text;
    }
    for (const char* text : index)
        if (text == nullptr) throw "a message has no text";
    return index;
}

template <class E, std::size_t M>
const char* LookUpMessage(const std::array<const char*, M>& index, E id) {
    auto i = std::size_t(id);
    return i < M ? index[i] : "";
}

} // namespace zt
