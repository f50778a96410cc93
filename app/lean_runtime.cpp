// Replacements, linked into the program before libstdc++, for those of its parts that would bring
// far more than they do. Each stands under the library's own name, so the library's object with
// that name is never linked; were another of its names needed, the link would fail on the
// duplicates rather than mix the two.
#include <cstdlib>
#include <exception>
#include <new>

#if defined(__GLIBCXX__)

// The default terminate handler prints the uncaught exception's type and for that links the
// library's 45 KiB name demangler; this one only aborts, as that one ends.
void __gnu_cxx::__verbose_terminate_handler() {
    std::abort();
}

// The containers' and strings' reports of a misuse. The library's versions throw std::length_error
// and friends, whose message member is the old copy-on-write string: that links a second string
// implementation (25 KiB). These throw the same for allocation failures, std::bad_alloc for a size
// no container can hold (it could not be allocated either) and, for the programming errors, an
// exception without a string that keeps the library's message.
namespace {

class MisuseError final : public std::exception {
  public:
    explicit MisuseError(const char* message) noexcept : message_(message) {}
    [[nodiscard]] const char* what() const noexcept override { return message_; }

  private:
    const char* message_; // the library's own literal
};

} // namespace

namespace std {

void __throw_bad_alloc() {
    throw bad_alloc();
}

void __throw_bad_array_new_length() {
    throw bad_array_new_length();
}

void __throw_length_error(const char*) {
    throw bad_alloc();
}

void __throw_logic_error(const char* message) {
    throw MisuseError(message);
}

// The message is a printf format here; its numbers are not filled in.
void __throw_out_of_range_fmt(const char* format, ...) {
    throw MisuseError(format);
}

} // namespace std

#endif
