/*
 * Parses a PE32+ image held as bytes. readPeHeaders copies the DOS, NT and section headers into a
 * PeHeaders; fileOffset maps an RVA to a file offset through that section table. The import
 * readers walk descriptor and thunk tables by RVA and read names through the same mapping. Every
 * structure is read through readAt, which copies it only when it fits inside the bytes, and any
 * failed bound gives nullopt for the whole result rather than a partial list.
 */
#include "tests/windows/support/pe_file.hpp"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qp::test {
namespace {

// A copy of the structure at `offset`, or nullopt when it does not fit in the file.
template <class T>
std::optional<T> readAt(std::string_view file, std::uint64_t offset) {
    // The test subtracts so it cannot overflow: for a 100-byte file and an 8-byte T, offset 92
    // fits and 93 does not.
    if (offset > file.size() || file.size() - offset < sizeof(T)) {
        return std::nullopt;
    }
    T value;
    // memcpy rather than a pointer cast, since the offset need not be aligned for T.
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

// The zero-terminated text at `rva`, which must end inside its section's file data.
std::optional<std::string> readName(std::string_view file, const PeHeaders& headers,
                                    std::uint32_t rva) {
    // Asking for one byte only places the name's start in a section; the loop below finds its
    // terminator.
    auto offset = fileOffset(headers, rva, 1);
    if (!offset) {
        return std::nullopt;
    }
    for (const PeSection& section : headers.sections) {
        if (*offset >= section.rawOffset && *offset < section.rawOffset + section.rawSize) {
            std::string_view rest =
                file.substr(*offset, section.rawOffset + section.rawSize - *offset);
            std::size_t end = rest.find('\0');
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            return std::string(rest.substr(0, end));
        }
    }
    return std::nullopt;
}

// Walks a table of descriptors, ended by one whose name field is zero, collecting the names.
template <class Descriptor, class NameOf>
std::optional<std::vector<std::string>>
descriptorNames(std::string_view file, const PeHeaders& headers, int directory, NameOf nameOf) {
    std::vector<std::string> names;
    // An absent directory, whether from too few entries or a zero address, gives an empty list,
    // not nullopt.
    if (headers.directories.size() <= static_cast<std::size_t>(directory) ||
        headers.directories[directory].virtualAddress == 0) {
        return names;
    }
    std::uint32_t rva = headers.directories[directory].virtualAddress;
    // The table has no count; only a descriptor whose name RVA is zero ends it, and one that
    // leaves its section's data gives nullopt.
    for (;; rva += sizeof(Descriptor)) {
        auto offset = fileOffset(headers, rva, sizeof(Descriptor));
        if (!offset) {
            return std::nullopt;
        }
        auto descriptor = readAt<Descriptor>(file, *offset);
        if (!descriptor) {
            return std::nullopt;
        }
        // nameOf picks the name field, which differs between the import and delay-load descriptor
        // types.
        std::uint32_t nameRva = nameOf(*descriptor);
        if (nameRva == 0) {
            return names;
        }
        auto name = readName(file, headers, nameRva);
        if (!name) {
            return std::nullopt;
        }
        names.push_back(std::move(*name));
    }
}

} // namespace

std::optional<PeHeaders> readPeHeaders(std::string_view file) {
    auto dos = readAt<IMAGE_DOS_HEADER>(file, 0);
    // A negative e_lfanew is refused because it would wrap when cast to the unsigned offset below.
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0) {
        return std::nullopt;
    }
    // The 64-bit NT headers are read whole, so a file too short for them, directory array
    // included, gives nullopt, and the Magic check refuses PE32 images.
    auto nt = readAt<IMAGE_NT_HEADERS64>(file, static_cast<std::uint64_t>(dos->e_lfanew));
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        return std::nullopt;
    }
    PeHeaders headers;
    headers.machine = nt->FileHeader.Machine;
    headers.characteristics = nt->FileHeader.Characteristics;
    headers.timeDateStamp = nt->FileHeader.TimeDateStamp;
    headers.magic = nt->OptionalHeader.Magic;
    headers.subsystem = nt->OptionalHeader.Subsystem;
    headers.majorSubsystemVersion = nt->OptionalHeader.MajorSubsystemVersion;
    headers.minorSubsystemVersion = nt->OptionalHeader.MinorSubsystemVersion;
    headers.majorOsVersion = nt->OptionalHeader.MajorOperatingSystemVersion;
    headers.minorOsVersion = nt->OptionalHeader.MinorOperatingSystemVersion;
    headers.dllCharacteristics = nt->OptionalHeader.DllCharacteristics;
    DWORD directoryCount = nt->OptionalHeader.NumberOfRvaAndSizes;
    // DataDirectory has IMAGE_NUMBEROF_DIRECTORY_ENTRIES (16) slots, so a larger count would read
    // past it; a smaller one leaves directories short, which the readers treat as absent
    // directories.
    if (directoryCount > IMAGE_NUMBEROF_DIRECTORY_ENTRIES) {
        return std::nullopt;
    }
    for (DWORD i = 0; i < directoryCount; ++i) {
        const IMAGE_DATA_DIRECTORY& d = nt->OptionalHeader.DataDirectory[i];
        headers.directories.push_back({d.VirtualAddress, d.Size});
    }
    // The section table follows the optional header, whose size comes from the file header:
    // e_lfanew 0x80 with a 0xF0-byte optional header puts it at 0x80 + 4 + 20 + 0xF0 = 0x188.
    std::uint64_t sectionTable = static_cast<std::uint64_t>(dos->e_lfanew) + sizeof(DWORD) +
                                 sizeof(IMAGE_FILE_HEADER) + nt->FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        auto section =
            readAt<IMAGE_SECTION_HEADER>(file, sectionTable + i * sizeof(IMAGE_SECTION_HEADER));
        // Each section's raw data must lie inside the file, which is what lets readName take
        // substrings up to rawOffset + rawSize without another size check.
        if (!section || section->PointerToRawData > file.size() ||
            file.size() - section->PointerToRawData < section->SizeOfRawData) {
            return std::nullopt;
        }
        const char* name = reinterpret_cast<const char*>(section->Name);
        // A section name fills eight bytes with no terminator when all eight are used, hence
        // strnlen.
        headers.sections.push_back({std::string(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME)),
                                    section->VirtualAddress, section->Misc.VirtualSize,
                                    section->PointerToRawData, section->SizeOfRawData});
    }
    return headers;
}

std::optional<std::uint32_t> fileOffset(const PeHeaders& headers, std::uint32_t rva,
                                        std::uint32_t size) {
    for (const PeSection& section : headers.sections) {
        // The first matching section wins. The bound is rawSize, not virtualSize, so an RVA in a
        // section's zero-filled tail is not found. With virtualAddress 0x1000, rawSize 0x200, rva
        // 0x11F8 and size 8: 0x1F8 <= 0x200 and 0x200 - 0x1F8 = 8 >= 8, giving rawOffset + 0x1F8.
        if (rva >= section.virtualAddress && rva - section.virtualAddress <= section.rawSize &&
            section.rawSize - (rva - section.virtualAddress) >= size) {
            return section.rawOffset + (rva - section.virtualAddress);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> importedDlls(std::string_view file,
                                                     const PeHeaders& headers) {
    return descriptorNames<IMAGE_IMPORT_DESCRIPTOR>(
        file, headers, IMAGE_DIRECTORY_ENTRY_IMPORT,
        [](const IMAGE_IMPORT_DESCRIPTOR& d) { return static_cast<std::uint32_t>(d.Name); });
}

std::optional<std::vector<std::string>>
importedFunctions(std::string_view file, const PeHeaders& headers, std::string_view dll) {
    std::vector<std::string> functions;
    // A zero directory address needs no separate test here: the loop condition rva != 0 then
    // returns the empty list at once.
    if (headers.directories.size() <= IMAGE_DIRECTORY_ENTRY_IMPORT) {
        return functions;
    }
    auto sameName = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    std::uint32_t rva = headers.directories[IMAGE_DIRECTORY_ENTRY_IMPORT].virtualAddress;
    for (; rva != 0; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        auto offset = fileOffset(headers, rva, sizeof(IMAGE_IMPORT_DESCRIPTOR));
        auto descriptor = offset ? readAt<IMAGE_IMPORT_DESCRIPTOR>(file, *offset) : std::nullopt;
        if (!descriptor) {
            return std::nullopt;
        }
        if (descriptor->Name == 0) {
            return functions;
        }
        auto name = readName(file, headers, descriptor->Name);
        if (!name) {
            return std::nullopt;
        }
        // Other DLLs' descriptors are skipped, but the walk goes on, so a DLL listed in two
        // descriptors contributes the functions of both.
        if (!sameName(*name, dll)) {
            continue;
        }
        // The lookup table, or the address table where a linker left the lookup table out.
        std::uint32_t thunk = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                                  : descriptor->FirstThunk;
        // PE32+ thunks are 64 bits wide; a zero entry ends this DLL's list.
        for (;; thunk += sizeof(std::uint64_t)) {
            auto at = fileOffset(headers, thunk, sizeof(std::uint64_t));
            auto entry = at ? readAt<std::uint64_t>(file, *at) : std::nullopt;
            if (!entry) {
                return std::nullopt;
            }
            if (*entry == 0) {
                break;
            }
            // With the high bit set, the low 16 bits are the ordinal, so 0x8000000000000010 gives
            // "#16".
            if (*entry & IMAGE_ORDINAL_FLAG64) {
                std::string ordinal = "#";
                ordinal += std::to_string(*entry & 0xFFFF);
                functions.push_back(std::move(ordinal));
                continue;
            }
            // IMAGE_IMPORT_BY_NAME: a two-byte hint, then the name.
            auto function =
                readName(file, headers, static_cast<std::uint32_t>(*entry & 0x7FFFFFFF) + 2);
            if (!function) {
                return std::nullopt;
            }
            functions.push_back(std::move(*function));
        }
    }
    return functions;
}

std::optional<std::vector<std::string>> delayImportedDlls(std::string_view file,
                                                          const PeHeaders& headers) {
    // The same walk as importedDlls, over the delay-load directory, whose descriptors keep the DLL
    // name in DllNameRVA.
    return descriptorNames<IMAGE_DELAYLOAD_DESCRIPTOR>(
        file, headers, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, [](const IMAGE_DELAYLOAD_DESCRIPTOR& d) {
            return static_cast<std::uint32_t>(d.DllNameRVA);
        });
}

} // namespace qp::test
