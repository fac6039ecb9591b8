#pragma once

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::wire {

// The two-way table between the members of a wire enumeration and their wire strings.
// `map` is the forward table (wire string to member) in its fixed order; `reverse` is made
// from it by swapping every pair. Constant after construction, so any thread may read it.
template <class T>
class EnumValues {
 public:
  EnumValues(std::initializer_list<std::pair<std::string_view, T>> entries) : map_(entries) {}

  // The member for a wire string, or nothing when the string names none.
  std::optional<T> lookup(std::string_view wire) const {
    for (const auto& [name, member] : map_) {
      if (name == wire) return member;
    }
    return std::nullopt;
  }
  // The wire string of a member.
  std::string_view reverse(T member) const {
    for (const auto& [name, m] : map_) {
      if (m == member) return name;
    }
    throw std::logic_error("enumeration member without a wire string");
  }
  const std::vector<std::pair<std::string_view, T>>& map() const { return map_; }

 private:
  std::vector<std::pair<std::string_view, T>> map_;
};

}  // namespace quillon::wire
