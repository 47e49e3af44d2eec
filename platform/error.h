// The one error pattern of the whole code base.
//
// Every area has one error type (PatchError, AuthError, JsonError, OsError...).
// It is a plain value derived from Error:
//   - text():   its fixed English text, used by logs and as message details;
//   - source(): the error beneath it, or nullptr, so a chain can be walked;
//   - debug():  the variant's name with its fields, for logs and test output.
// Area errors keep their variants in a std::variant of small structs, one per
// variant, in declaration order, and derive from VariantError for is/get:
//
//   class PatchError final : public platform::VariantError<PatchError> {
//    public:
//     struct Busy {};
//     struct Io { platform::OsError error; };
//     using Variant = std::variant<Io, Busy>;
//     ...
//   };
//   if (error.is<PatchError::Busy>()) ...
//   std::expected<Installation, PatchError> open(...);
//
// Errors travel as values (std::expected); exceptions never cross a module.
#pragma once

#include <string>
#include <type_traits>
#include <variant>

namespace tavrin::platform {

class Error {
 public:
  virtual ~Error() = default;

  // The fixed English text of this error, without the text of its source.
  virtual std::string text() const = 0;
  // The error beneath this one, or nullptr.
  virtual const Error* source() const { return nullptr; }
  // Variant name and fields, e.g. `Filesystem { operation: "remove file", ... }`.
  virtual std::string debug() const = 0;

 protected:
  Error() = default;
  Error(const Error&) = default;
  Error(Error&&) = default;
  Error& operator=(const Error&) = default;
  Error& operator=(Error&&) = default;
};

// Shared accessors of the area errors, which keep their variants in a
// `value()` of type std::variant<...>.
template <typename Derived>
class VariantError : public Error {
 public:
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(self().value());
  }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&self().value());
  }
  // The variant's position in declaration order.
  std::size_t index() const { return self().value().index(); }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// Lets std::visit take one lambda per variant.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Spelled out for compilers that deduce no aggregate's arguments by themselves.
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace tavrin::platform
