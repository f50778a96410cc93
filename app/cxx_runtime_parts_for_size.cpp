// Replacements, linked into the program before libstdc++ (by qp_link_program in
// cmake/windows_targets.cmake, for the shipped program and its test builds), for those of the C++
// runtime's parts that would bring far more size than they do. Each stands under the library's own
// name, so the library's object with that name is never linked; were another of that object's names
// needed, the link would fail on the duplicates rather than mix the two.
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#if defined(__GLIBCXX__)

// The default terminate handler prints the uncaught exception's type and for that links the
// library's 45 KiB name demangler; this one only aborts, as that one ends.
void __gnu_cxx::__verbose_terminate_handler() {
    std::abort();
}

// The containers' and strings' reports of a misuse: all of them, so that the library's own
// (functexcept.o) is never linked. Those throw std::length_error and its kin, whose message member
// is the old copy-on-write string, and that links a second string implementation (25 KiB). These
// throw the same for the exceptions without a message, std::bad_alloc for a size no container can
// hold (it could not be allocated either), and for the others an exception without a string
// object that keeps the library's message.
namespace {

class LibraryError final : public std::exception {
  public:
    explicit LibraryError(const char* message) noexcept : message_(message) {}
    [[nodiscard]] const char* what() const noexcept override { return message_; }

  private:
    const char* message_; // the library's own literal
};

} // namespace

// The library's reports, one line each: the name, then what it throws.
#define QP_REPORT(name, thrown)                                                                    \
    void name() {                                                                                  \
        throw thrown();                                                                            \
    }
#define QP_REPORT_WITH_MESSAGE(name)                                                               \
    void name(const char* message) {                                                               \
        throw LibraryError(message);                                                               \
    }

namespace std {

QP_REPORT(__throw_bad_exception, bad_exception)
QP_REPORT(__throw_bad_alloc, bad_alloc)
QP_REPORT(__throw_bad_array_new_length, bad_array_new_length)
QP_REPORT(__throw_bad_cast, bad_cast)
QP_REPORT(__throw_bad_typeid, bad_typeid)

void __throw_length_error(const char*) {
    throw bad_alloc();
}

QP_REPORT_WITH_MESSAGE(__throw_logic_error)
QP_REPORT_WITH_MESSAGE(__throw_domain_error)
QP_REPORT_WITH_MESSAGE(__throw_invalid_argument)
QP_REPORT_WITH_MESSAGE(__throw_out_of_range)
QP_REPORT_WITH_MESSAGE(__throw_runtime_error)
QP_REPORT_WITH_MESSAGE(__throw_range_error)
QP_REPORT_WITH_MESSAGE(__throw_overflow_error)
QP_REPORT_WITH_MESSAGE(__throw_underflow_error)

// The message is a printf format here; its numbers are left out.
void __throw_out_of_range_fmt(const char* format, ...) {
    throw LibraryError(format);
}

} // namespace std

#undef QP_REPORT
#undef QP_REPORT_WITH_MESSAGE

#endif
