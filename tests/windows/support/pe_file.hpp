// A reader for the headers and import tables of a PE32+ file held in memory, for tests that
// check how the program is linked. Every offset is checked against the file's size: a damaged
// file gives nullopt, never a read outside the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp::test {

struct PeSection {
    std::string name;
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t rawSize = 0;
};

struct PeDirectory {
    std::uint32_t virtualAddress = 0;
    std::uint32_t size = 0;
};

struct PeHeaders {
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint16_t magic = 0;
    std::uint16_t subsystem = 0;
    std::uint16_t majorSubsystemVersion = 0;
    std::uint16_t minorSubsystemVersion = 0;
    std::uint16_t majorOsVersion = 0;
    std::uint16_t minorOsVersion = 0;
    std::uint16_t dllCharacteristics = 0;
    std::vector<PeDirectory> directories; // indexed by IMAGE_DIRECTORY_ENTRY_*
    std::vector<PeSection> sections;
};

// The headers of a PE32+ image; nullopt when the bytes are not one.
[[nodiscard]] std::optional<PeHeaders> readPeHeaders(std::string_view file);

// The file offset of `size` bytes at `rva`, when they lie wholly inside one section's file data.
[[nodiscard]] std::optional<std::uint32_t> fileOffset(const PeHeaders& headers, std::uint32_t rva,
                                                      std::uint32_t size);

// The DLL names of the import directory, or of the delay-load import directory, in file order
// (an absent directory gives an empty list); nullopt when a table or name lies outside the file.
[[nodiscard]] std::optional<std::vector<std::string>> importedDlls(std::string_view file,
                                                                   const PeHeaders& headers);
// The functions the import directory names from one DLL (matched without regard to case), by
// name; an import by ordinal gives "#<ordinal>". nullopt when a table or name lies outside the
// file.
[[nodiscard]] std::optional<std::vector<std::string>>
importedFunctions(std::string_view file, const PeHeaders& headers, std::string_view dll);
[[nodiscard]] std::optional<std::vector<std::string>> delayImportedDlls(std::string_view file,
                                                                        const PeHeaders& headers);

} // namespace qp::test
