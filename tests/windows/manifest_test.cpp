// The application manifest of the built QuarndelPro.exe: what it says, element by element, and
// that Windows itself reads it and resolves its common-controls dependency.
#include "tests/windows/support/program_resources.hpp"
#include "tests/windows/support/xml_tree.hpp"

#include <optional>

namespace qp::test {
namespace {

// Checks the manifest built into the program: the fixture loads the U.S. English RT_MANIFEST
// resource with id 1 and parses it once per test, and each test walks a path of
// namespace-qualified elements below the root to compare attributes or text. The namespace
// constants are shared by these lookups, since an element only matches in its own namespace. A
// separate test has Windows build an activation context from the executable and reads the same
// three settings back through it.
constexpr char asmV1[] = "urn:schemas-microsoft-com:asm.v1";
constexpr char asmV3[] = "urn:schemas-microsoft-com:asm.v3";
constexpr char compatibilityV1[] = "urn:schemas-microsoft-com:compatibility.v1";
constexpr char settings2005[] = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";
constexpr char settings2016[] = "http://schemas.microsoft.com/SMI/2016/WindowsSettings";

class Manifest : public ProgramResources {
  protected:
    // The base setup runs first and its fatal failure is checked here, because an ASSERT inside it
    // only leaves that function; without the check the resource would be read from a setup that
    // already failed.
    void SetUp() override {
        ProgramResources::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        text_ = bytes(RT_MANIFEST, 1, usEnglish);
        ASSERT_FALSE(text_.empty()) << "no U.S. English manifest with id 1";
        root_ = parseXml(text_);
        ASSERT_TRUE(root_) << "the manifest is not well-formed XML";
    }

    // The one element at the end of a path of (namespace, name) steps below the root.
    const XmlElement* at(std::initializer_list<std::pair<const char*, const char*>> path) const {
        // Relies on SetUp having filled root_; a fatal failure there keeps the test body, and so
        // this call, from running.
        const XmlElement* e = &*root_;
        for (const auto& [ns, name] : path) {
            // Once a step finds nothing, nullptr carries through the remaining steps, so one
            // ASSERT_NE in the caller covers any missing level. For example, with no
            // windowsSettings under application, the dpiAware step is never looked up and the
            // result is nullptr.
            e = e ? e->one(ns, name) : nullptr;
        }
        return e;
    }

    std::string_view text_;
    std::optional<XmlElement> root_;
};

TEST_F(Manifest, IsUtf8) {
    // With a null buffer and size 0 the call only measures the converted length;
    // MB_ERR_INVALID_CHARS makes it return 0 for any invalid UTF-8 sequence, so a count above 0
    // means the whole text decodes.
    EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text_.data(),
                                  static_cast<int>(text_.size()), nullptr, 0),
              0);
    EXPECT_TRUE(text_.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\""));
}

TEST_F(Manifest, NamesTheProgramAndItsVersion) {
    EXPECT_EQ(root_->ns, asmV1);
    EXPECT_EQ(root_->name, "assembly");
    EXPECT_EQ(root_->attribute("manifestVersion"), "1.0");
    const XmlElement* identity = at({{asmV1, "assemblyIdentity"}});
    ASSERT_NE(identity, nullptr);
    const std::map<std::string, std::string> expected = {{"type", "win32"},
                                                         {"name", "QuarndelPro"},
                                                         {"version", "1.0.0.0"},
                                                         {"processorArchitecture", "*"}};
    // The whole map is compared, so an extra or missing attribute fails as well as a wrong value.
    EXPECT_EQ(identity->attributes, expected);
    const XmlElement* description = at({{asmV1, "description"}});
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->text, "Quarndel Pro");
}

TEST_F(Manifest, SupportsWindows10And11Only) {
    const XmlElement* application =
        at({{compatibilityV1, "compatibility"}, {compatibilityV1, "application"}});
    ASSERT_NE(application, nullptr);
    // Exactly one child is required: a second supportedOS entry would fail here before the Id is
    // checked.
    ASSERT_EQ(application->children.size(), 1u);
    const XmlElement& os = application->children.front();
    EXPECT_EQ(os.ns, compatibilityV1);
    EXPECT_EQ(os.name, "supportedOS");
    EXPECT_EQ(os.attribute("Id"), "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}");
}

TEST_F(Manifest, WindowsSettingsInTheirOwnNamespaces) {
    // A setting in the wrong namespace is silently ignored by Windows, so the namespace counts.
    const struct {
        const char* ns;
        const char* name;
        const char* value;
    } expected[] = {
        {settings2005, "dpiAware", "true"},
        {settings2016, "dpiAwareness", "permonitorv2,system"},
        {settings2016, "longPathAware", "true"},
    };
    for (const auto& setting : expected) {
        // The parent steps are in asmV3, while the last step uses the setting's own namespace from
        // the table.
        const XmlElement* e =
            at({{asmV3, "application"}, {asmV3, "windowsSettings"}, {setting.ns, setting.name}});
        ASSERT_NE(e, nullptr) << setting.name;
        EXPECT_EQ(e->text, setting.value) << setting.name;
    }
}

TEST_F(Manifest, RunsAsInvokerWithoutUiAccess) {
    const XmlElement* level = at({{asmV3, "trustInfo"},
                                  {asmV3, "security"},
                                  {asmV3, "requestedPrivileges"},
                                  {asmV3, "requestedExecutionLevel"}});
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->attribute("level"), "asInvoker");
    EXPECT_EQ(level->attribute("uiAccess"), "false");
}

TEST_F(Manifest, DependsOnCommonControlsSix) {
    const XmlElement* identity =
        at({{asmV1, "dependency"}, {asmV1, "dependentAssembly"}, {asmV1, "assemblyIdentity"}});
    ASSERT_NE(identity, nullptr);
    const std::map<std::string, std::string> expected = {
        {"type", "win32"},
        {"name", "Microsoft.Windows.Common-Controls"},
        {"version", "6.0.0.0"},
        {"processorArchitecture", "*"},
        {"publicKeyToken", "6595b64144ccf1df"},
        {"language", "*"}};
    // The whole map is compared again, so an extra attribute in the dependency also fails.
    EXPECT_EQ(identity->attributes, expected);
}

// Windows' own reading: the activation context builds (so the dependency resolves) and reports
// the settings.
TEST(ManifestAsWindowsReadsIt, BuildsAnActivationContextWithTheSettings) {
    std::wstring path = binFile(L"QuarndelPro.exe");
    ACTCTXW request{};
    request.cbSize = sizeof request;
    // This flag makes the call use lpResourceName, the manifest with id 1, rather than the default
    // resource.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    // CreateActCtxW reports failure with INVALID_HANDLE_VALUE, not null, and GetLastError then
    // gives the reason, for example an unresolved dependency.
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    const struct {
        const wchar_t* ns;
        const wchar_t* name;
        const wchar_t* value;
    } expected[] = {
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness",
         L"permonitorv2,system"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware", L"true"},
    };
    for (const auto& setting : expected) {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        // The buffer size is counted in wide characters, 64 here.
        EXPECT_TRUE(QueryActCtxSettingsW(0, context, setting.ns, setting.name, value,
                                         std::size(value), &written))
            << narrow(setting.name) << ": error " << GetLastError();
        EXPECT_STREQ(value, setting.value);
    }
    ReleaseActCtx(context);
}

} // namespace
} // namespace qp::test
