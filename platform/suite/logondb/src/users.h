// What the login dialog shares with the calls: the store's users and hashing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devstore/devstore.h"

namespace logondb::detail {

// Null when the store cannot be opened.
std::unique_ptr<devstore::Store> OpenStore();
// Empty when hashing failed (memory).
std::string Hash(std::string_view password);
bool Verify(const std::string& hash, std::string_view password);
// Bounded copy of a caller's text (at most `max` + 1 characters are read, so
// a longer text is seen as too long, never read past).
std::string Bounded(const char* text, std::size_t max);
void Wipe(std::string& s);

}  // namespace logondb::detail
