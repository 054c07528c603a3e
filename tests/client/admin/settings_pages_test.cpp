// The Appearance, My Account, Privacy & Safety, Soundboard and About pages on the headless fixture:
// theme files and presets, import and export through dialog seams, scale and colour edits; avatar
// checks on ImageMagick files, two-factor and password requests with their proofs checked by Python
// and their buffers wiped; the privacy switches; sound files queued for upload; the About game.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "client/admin/settings_panel.hpp"
#include "client/media/sound_upload.hpp"
#include "shared/crypto/hashes.hpp"
#include "tests/client/admin/settings_rig.hpp"
#include "tests/client/media/image_fixtures.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/fake_programs.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

namespace fs = std::filesystem;
using test::decode_sent;
using test::sent_frames;
using zenth::test::TempDir;
using zenth::test::read_file;
using zenth::test::write_file;

// The name sits on the second line, where the folder scan finds it. The blue component 0.4 is what
// the preset test reads back to prove that the file was loaded, and the import test compares the
// copied file with this text byte for byte.
constexpr const char* OCEAN = "{\n  \"name\": \"Ocean Blue\",\n  \"window_bg\": [0.0, 0.2, 0.4, 1.0]\n}\n";

// Keeps the order of sending, so back() is the latest message. Calling back() on the result needs
// at least one sent frame.
std::vector<uint16_t> types_of(const NetworkClient& net) {
    std::vector<uint16_t> out;
    for (const auto& f : sent_frames(net)) out.push_back(f.type);
    return out;
}

// Compares the floats exactly, without a tolerance, because the tests expect copies and not
// computed colours. The name and the window rounding are not compared, so a test that cares about
// them checks them itself.
bool same_colours(const Theme& a, const Theme& b) {
    for (int i = 0; i < THEME_COLOR_COUNT; ++i) {
        const ImVec4 &x = a.colors[i], &y = b.colors[i];
        if (x.x != y.x || x.y != y.y || x.z != y.z || x.w != y.w) return false;
    }
    return true;
}

// Looks at the whole buffer and not only at its first byte. A password field whose first character
// alone was set to zero would read as an empty string, yet the rest of the password would still be
// there and fail this check.
bool all_zero(const char* buffer, size_t size) {
    return std::all_of(buffer, buffer + size, [](char c) { return c == '\0'; });
}

// Clicks a widget of the page found by its label anywhere on the page.
// Most widgets start at the left, so one column is tried before the whole page. The mouse is then
// parked outside the window, so no tooltip cuts the next frame's text log short.
bool click_page(Settings& s, const char* label) {
    ImGuiWindow* p = page(s);
    if (!p) return false;
    bool clicked = click_in_column(s, p, label, 40);
    if (!clicked) {
        // The id is the label hashed with the window's own id as seed, which is how ImGui names a
        // widget placed directly in a window. A widget inside a tree node or a pushed id has
        // another seed and is not found this way; the colour edit test builds such a chain by
        // hand.
        const auto at = zenth::test::scan_for_widget(s.ui, p, ImHashStr(label, 0, p->ID), s.body(), std::nullopt, 8.0f);
        if (at) s.ui.click(*at, s.body());
        clicked = at.has_value();
    }
    s.ui.io().MousePos = ImVec2(1270, 1990);
    return clicked;
}

// Computes the login proof a second time, apart from the client's code, so that a mistake there
// cannot agree with itself. The password is hashed to SHA-256 hex, and that text goes through
// PBKDF2 with 100000 rounds and a salt made of the prefix, the server's salt and the user name.
// The 32 result bytes give 64 hex digits.
std::string python_login_proof(const std::string& password, const std::string& salt, const std::string& user) {
    const std::string script =
        "import hashlib,sys; p=hashlib.sha256(sys.argv[1].encode()).hexdigest(); "
        "print(hashlib.pbkdf2_hmac('sha256', p.encode(), ('zenth-login1|'+sys.argv[2]+'|'+sys.argv[3]).encode(), "
        "100000, 32).hex())";
    // The script stands in double quotes for the shell and so may use only single quotes itself,
    // and no dollar sign or backtick. The three arguments stand in single quotes: spaces as in
    // "hunter2 secret" work, but a password with an apostrophe would break the command.
    auto r = zenth::test::voice::run_command(zenth::test::voice::python3() + " -c \"" + script + "\" '" + password +
                                             "' '" + salt + "' '" + user + "'");
    while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    // Python's print ends with a newline, which has to be gone before the text can equal the 64
    // digits of a proof.
    return r.output;
}

// ---------------------------------------------------------------- Appearance

TEST(AppearancePage, ThemeFolderScanNamesSortsAndSkips) {
    TempDir dir;
    const std::string themes = dir.file("themes");
    fs::create_directories(themes);
    write_file(themes + "/ocean.json", OCEAN);
    write_file(themes + "/plain.json", "{\n  \"window_bg\": [0,0,0,1]\n}\n");  // no name: the stem
    // Two files may carry the same name. Both must stay in the list, since their paths still tell
    // them apart.
    write_file(themes + "/twin1.json", "{\"name\": \"Twin\"}\n");
    write_file(themes + "/twin2.json", "{\"name\": \"Twin\"}\n");
    write_file(themes + "/late.json", std::string(11, '\n') + "\"name\": \"Too Late\"\n");  // line 12: the stem
    write_file(themes + "/notes.txt", "{\"name\": \"Text\"}\n");
    // The extension is matched with its case, so this file is missing from the expected list just
    // like the text file.
    write_file(themes + "/upper.JSON", "{\"name\": \"Upper\"}\n");
    write_file(dir.file("elsewhere.json"), "{\"name\": \"Alpha Linked\"}\n");
    // A link to a regular file is followed: the name comes from the target's text, while the path
    // stays that of the link inside the folder.
    fs::create_symlink(dir.file("elsewhere.json"), themes + "/link.json");
    // A folder whose name ends in .json and a link without a target both look like theme files by
    // name. Neither may be listed or stop the scan.
    fs::create_directories(themes + "/folder.json");
    fs::create_symlink(dir.file("missing.json"), themes + "/dangling.json");

    const auto files = scan_theme_folder(themes);
    std::vector<std::string> names, paths;
    for (const auto& f : files) {
        names.push_back(f.name);
        paths.push_back(f.path);
    }
    // The order is by byte value, so capitals come before small letters: "Twin" stands before
    // "late" because T is 84 and l is 108. The stems of nameless files are sorted among the names
    // read from the files.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha Linked", "Ocean Blue", "Twin", "Twin", "late", "plain"}));
    EXPECT_EQ(paths[0], themes + "/link.json");
    EXPECT_EQ(paths[1], themes + "/ocean.json");
    // A missing folder is an ordinary case, as before the first import, and gives an empty list
    // instead of an exception.
    EXPECT_TRUE(scan_theme_folder(dir.file("no-such-folder")).empty());
}

TEST(AppearancePage, PresetIndexAndTheComboForAFileNoEntryHas) {
    // Three built-in presets take the indexes 0 to 2, the files follow from 3, and "custom" comes
    // after the last file. With two files here, b.json is 3 + 1 = 4 and custom is 3 + 2 = 5, so
    // custom moves when the number of files changes. Whatever matches nothing, including "Light"
    // with a capital, falls back to 0.
    const std::vector<ThemeFileEntry> files = {{"A", "themes/a.json"}, {"B", "themes/b.json"}};
    const struct {
        const char* preset;
        int index;
    } cases[] = {{"dark", 0},  {"light", 1},  {"ostra", 2}, {"custom", 5}, {"file:themes/b.json", 4},
                 {"file:themes/a.json", 3}, {"file:themes/c.json", 0}, {"file:", 0}, {"Light", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(theme_preset_index(c.preset, files), c.index) << c.preset;

    Settings s;
    TempDir dir;
    // The folder is never created in this test, so the combo has no file entries and the stored
    // preset cannot be matched.
    s.panel.themes_folder = dir.file("themes");
    s.config.theme_preset = "file:themes/gone.json";
    s.panel.current_page = PageAppearance;
    s.frame();
    s.frame();
    EXPECT_NE(s.drawn.find("Dark"), std::string::npos) << s.drawn;
    // Showing "Dark" is only the combo's fallback. Drawing the page must not write that fallback
    // into the settings, or the user's choice would be lost while the file is away for a moment.
    EXPECT_EQ(s.config.theme_preset, "file:themes/gone.json");
}

TEST(AppearancePage, ChoosingLightAppliesItAndFileEntriesLoadOnlyWhenReadable) {
    Settings s;
    TempDir dir;
    s.panel.themes_folder = dir.file("themes");
    fs::create_directories(s.panel.themes_folder);
    write_file(s.panel.themes_folder + "/ocean.json", OCEAN);
    s.panel.current_page = PageAppearance;
    ASSERT_TRUE(choose(s, "Theme Preset", "Light", 1));
    EXPECT_EQ(s.config.theme_preset, "light");
    EXPECT_TRUE(same_colours(s.theme, Theme::light()));
    // Choosing a preset must also reach the style that ImGui draws with, not only the stored
    // theme. One component of the window background stands for the whole style here.
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_FLOAT_EQ(bg.x, Theme::light().colors[ThemeWindowBg].x);

    // The entry is number 3 because the three built-in presets come first and this is the only
    // file in the folder.
    ASSERT_TRUE(choose(s, "Theme Preset", "Ocean Blue", 3));
    EXPECT_EQ(s.config.theme_preset, "file:" + s.panel.themes_folder + "/ocean.json");
    EXPECT_FLOAT_EQ(s.theme.colors[ThemeWindowBg].z, 0.4f);

    // A listed file that has become unreadable is not selected.
    write_file(s.panel.themes_folder + "/ocean.json", std::string("\0bin", 4));
    // Dark is chosen in between so that a refused load can be seen. If the preset were still the
    // file's from the earlier choice, a refusal and a success would leave the same value.
    ASSERT_TRUE(choose(s, "Theme Preset", "Dark", 0));
    ASSERT_TRUE(choose(s, "Theme Preset", "Ocean Blue", 3));
    EXPECT_EQ(s.config.theme_preset, "dark");
}

TEST(AppearancePage, ImportCopiesIntoTheFolderAndExportWritesValidJson) {
    Settings s;
    TempDir dir;
    s.panel.themes_folder = dir.file("themes");
    s.panel.current_page = PageAppearance;
    std::string picked;
    // The lambda holds the variable by reference, so assigning to picked sets the answer of the
    // next dialog. It is still empty at the first click, which is how a cancelled dialog answers.
    s.panel.open_dialog = [&](const char* filter, const char* patterns) {
        EXPECT_STREQ(filter, "Theme files");
        EXPECT_STREQ(patterns, "*.json");
        return picked;
    };
    std::string suggested, save_to;
    // Records the name the page proposes and answers with save_to, so the proposed path and the
    // path really written can be checked apart from each other.
    s.panel.save_dialog = [&](const char*, const char*, const char* name) {
        suggested = name;
        return save_to;
    };

    // Cancelled: nothing happens.
    ASSERT_TRUE(click_page(s, "Import..."));
    EXPECT_TRUE(s.state.toasts.empty());

    picked = dir.file("ocean.json");
    write_file(picked, OCEAN);
    ASSERT_TRUE(click_page(s, "Import..."));
    // The preset must name the copy in the themes folder and not the file that was picked, so the
    // theme still loads after the original is moved. The test does not create the folder, so the
    // import has to cope with its absence.
    const std::string copy = s.panel.themes_folder + "/ocean.json";
    EXPECT_EQ(read_file(copy), OCEAN);
    EXPECT_EQ(s.config.theme_preset, "file:" + copy);
    ASSERT_EQ(s.state.toasts.size(), 1u);
    EXPECT_EQ(s.state.toasts[0].text, "Imported theme: Ocean Blue");
    ASSERT_EQ(s.panel.theme_files.size(), 1u) << "the folder is scanned again";

    picked = dir.file("broken.json");
    // The length is given because the text begins with a zero byte, which would otherwise end the
    // literal. The failed import must report itself and leave the earlier preset in place.
    write_file(picked, std::string("\0\0", 2));
    ASSERT_TRUE(click_page(s, "Import..."));
    ASSERT_EQ(s.state.toasts.size(), 2u);
    EXPECT_EQ(s.state.toasts[1].text, "Theme import failed");
    EXPECT_EQ(s.config.theme_preset, "file:" + copy);

    s.theme.name = "a/b:c";
    save_to = dir.file("exported.json");
    ASSERT_TRUE(click_page(s, "Export..."));
    // The slash and the colon cannot stay in a file name, so each becomes an underscore. Only the
    // file name changes: the exported JSON must still hold "a/b:c" as the theme's name.
    EXPECT_EQ(suggested, s.panel.themes_folder + "/a_b_c.json");
    // Python's JSON parser exits with a status other than 0 on malformed input, so status 0 shows
    // that the export can be read by something other than the client's own reader.
    const auto parsed = zenth::test::voice::run_command(zenth::test::voice::python3() + " -m json.tool '" + save_to + "'");
    EXPECT_EQ(parsed.status, 0) << parsed.output;
    EXPECT_NE(parsed.output.find("\"a/b:c\""), std::string::npos) << parsed.output;
    EXPECT_EQ(s.state.toasts.back().text, "Exported theme: a/b:c");
    EXPECT_EQ(theme_export_file_name(""), "MyTheme.json");
    // The literal holds a single backslash, so a single underscore replaces it.
    EXPECT_EQ(theme_export_file_name("x\\y"), "x_y.json");
}

// The client keeps its themes in "themes" under its working folder. The real chooser (a recording
// fake zenity that saves where it was pointed) is handed the file's absolute path in that folder, and
// the saved theme is then listed.
TEST(AppearancePage, ExportHandsTheChooserAnAbsolutePathInTheThemesFolder) {
    TempDir dir;
    // The working folder is the test's for this test only, whatever fails in it.
    struct WorkingFolder {
        // This initializer runs before the constructor's body, so it still sees the folder that
        // was current before the change.
        fs::path before = fs::current_path();
        explicit WorkingFolder(const fs::path& to) { fs::current_path(to); }
        // Also runs when an ASSERT leaves the test early. The object is declared after the
        // temporary folder and therefore destroyed before it, so the process has left that folder
        // by the time it goes away.
        ~WorkingFolder() { fs::current_path(before); }
    } working(dir.path());
    // Built from the current folder after the change and not from the temporary folder's own path.
    // The system reports the current folder with links resolved, so the two spellings can differ,
    // and the comparison below is by text.
    const std::string expected = (fs::current_path() / "themes" / theme_export_file_name("Sea Glass")).string();
    zenth::test::FakePrograms fakes;
    // The answer ends with a newline, as zenity's printed path does. The client has to strip it,
    // or the file would be written under another name than the one read back below.
    fakes.add_recording("zenity", expected + "\n");
    Settings s;
    // The other tests of this page point the folder elsewhere; this one needs the untouched
    // relative default, since turning it into an absolute path is what is tested.
    ASSERT_EQ(s.panel.themes_folder, "themes");
    s.panel.current_page = PageAppearance;
    s.theme.name = "Sea Glass";
    EXPECT_TRUE(click_page(s, "Export..."));
    const auto calls = fakes.calls("zenity");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--filename=" + expected), calls[0].end())
        << "the chooser's arguments: " << ::testing::PrintToString(calls[0]);
    EXPECT_NE(read_file(expected).find("\"Sea Glass\""), std::string::npos);
    s.frame();
    ASSERT_EQ(s.panel.theme_files.size(), 1u) << "the saved theme is listed";
    EXPECT_EQ(s.panel.theme_files[0].name, "Sea Glass");
}

TEST(AppearancePage, ScaleButtonRebuildsFontsAndSavesAtOnce) {
    Settings s;
    s.panel.current_page = PageAppearance;
    s.frame();  // the first autosave pass: nothing changed, nothing written
    EXPECT_EQ(s.config_saves, 0);
    ASSERT_TRUE(click_page(s, "150%"));
    EXPECT_FLOAT_EQ(s.config.font_scale, 1.5f);
    EXPECT_TRUE(s.state.fonts_dirty);
    EXPECT_EQ(s.config_saves, 1) << "written in the frame of the click, not by the autosave a second later";
    // More than the autosave's second has passed. The count stays 1 only if the save at the click
    // also refreshed the state that the autosave compares against; otherwise the same settings
    // would be written twice.
    s.clock.advance_ms(1500);
    s.frame();
    EXPECT_EQ(s.config_saves, 1) << "the autosave finds nothing new";
}

TEST(AppearancePage, AColourEditMakesThePresetCustomAndTheAutosaveWritesTheThemeFile) {
    Settings s;
    s.config.theme_preset = "dark";
    s.panel.current_page = PageAppearance;
    ASSERT_TRUE(click_page(s, "Text Colors"));
    ImGuiWindow* p = page(s);
    ASSERT_NE(p, nullptr);
    // ImGui derives an id from the label and the id of its surroundings, so the chain has to
    // follow the page's nesting: window, tree node, colour edit, component. "##X" is the name
    // ImGui's colour edit gives its first component. Renaming the node or the edit breaks this
    // lookup.
    const ImGuiID node = ImHashStr("Text Colors", 0, p->ID);
    const ImGuiID red = ImHashStr("##X", 0, ImHashStr("Text##clr", 0, node));
    std::optional<ImVec2> at;
    // Moves the mouse down the page in steps of 4 pixels and draws a frame at each step, because
    // the hovered id is only known once a frame has been drawn with the mouse there. The loop ends
    // at the first row that hits the red component.
    for (float y = p->Pos.y + 2; y < p->Pos.y + p->Size.y && !at; y += 4) {
        s.ui.io().MousePos = ImVec2(p->Pos.x + 50, y);
        s.frame();
        if (GImGui->HoveredId == red) at = s.ui.io().MousePos;
    }
    ASSERT_TRUE(at) << "no red component of the text colour";
    const float before = s.theme.colors[ThemeText].x;
    // Drag the red component to the left: the colour changes in this frame.
    s.ui.io().MouseDown[0] = true;
    // The press needs a frame of its own at the old position, so that ImGui makes the component
    // active there. Only then does the next mouse position count as a drag.
    s.frame();
    // Forty pixels are well past the small movement that ImGui still treats as a click, and moving
    // left lowers the value.
    s.ui.io().MousePos = ImVec2(at->x - 40, at->y);
    s.frame();
    s.ui.io().MouseDown[0] = false;
    s.frame();
    EXPECT_LT(s.theme.colors[ThemeText].x, before);
    EXPECT_EQ(s.config.theme_preset, "custom");
    EXPECT_TRUE(s.panel.theme_edited);
    // Just over the autosave's second. The list of saves must then hold exactly one entry, so the
    // edit is written once and not in each frame of the drag.
    s.clock.advance_ms(1100);
    s.frame();
    EXPECT_EQ(s.theme_saves, std::vector<std::string>{"vyn_theme.json"});
}

TEST(AppearancePage, UseServerThemeCopiesTheServersColoursAndUntickingKeepsThem) {
    Settings s;
    s.panel.current_page = PageAppearance;
    s.frame();
    EXPECT_EQ(s.drawn.find("Use Server Theme"), std::string::npos) << "no server theme, no box";
    s.state.server_theme_name = "Harbour";
    s.state.server_theme = Theme::light();
    s.state.server_theme.name = "Harbour";
    // One colour is changed so that the server's theme differs from the Light preset. Loading
    // Light by mistake would otherwise pass the comparison.
    s.state.server_theme.colors[ThemeSuccess] = ImVec4(0.1f, 0.2f, 0.3f, 1.0f);
    // Checked separately below, since same_colours looks at colours alone. It shows that the whole
    // theme is copied.
    s.state.server_theme.window_rounding = 9.0f;
    ASSERT_TRUE(click_page(s, "Use Server Theme"));
    EXPECT_TRUE(s.config.use_server_theme);
    EXPECT_TRUE(same_colours(s.theme, s.state.server_theme));
    EXPECT_EQ(s.theme.name, "Harbour");
    EXPECT_FLOAT_EQ(s.theme.window_rounding, 9.0f);
    // The copied colours count as the user's own edit: no preset describes them any more, and the
    // edited flag marks them for the autosave.
    EXPECT_EQ(s.config.theme_preset, "custom");
    EXPECT_TRUE(s.panel.theme_edited);
    s.frame();
    EXPECT_NE(s.drawn.find("(Harbour)"), std::string::npos);
    ASSERT_TRUE(click_page(s, "Use Server Theme"));
    EXPECT_FALSE(s.config.use_server_theme);
    // Unticking only clears the switch. The theme from before the tick is not brought back.
    EXPECT_TRUE(same_colours(s.theme, s.state.server_theme));
}

// ---------------------------------------------------------------- My Account

struct Account : Settings {
    // A logged-in page for one fixed user. The user name and the salt set here go into the login
    // proofs, and the tests pass the same two texts to python_login_proof, so they have to be
    // changed together.
    Account() {
        login();
        state.own_user_id = 7;
        state.own_username = "alice";
        state.login_salt = "c2FsdHNhbHQ";
        panel.current_page = PageMyAccount;
    }
};

TEST(MyAccountPage, AvatarFilesAreCheckedAgainstTheServersLimit) {
    TempDir dir;
    const auto png = test::magick(dir, "-size 16x16 xc:red", "red.png");
    ASSERT_FALSE(png.empty()) << "ImageMagick convert is needed";
    // Makes a valid picture of an exact size by filling a small PNG up with zero bytes. This works
    // only for sizes above that of the PNG itself, since a smaller size would cut the picture.
    auto padded = [&](size_t size, const char* name) {
        std::vector<uint8_t> bytes = png;
        bytes.resize(size, 0);  // data after the PNG's end is ignored by decoders
        test::write_bytes(dir.file(name), bytes);
        return dir.file(name);
    };
    // The limit of 512 KB is 512 * 1024 = 524288 bytes. This file has exactly that size and is
    // accepted; the next has one byte more and is refused.
    const std::string fits = padded(524288, "fits.png");
    const std::string over = padded(524289, "over.png");
    write_file(dir.file("empty.png"), "");
    write_file(dir.file("text.png"), "just some words, not a picture\n");
    // The size is judged before the content. An empty file gets the same message as one that is
    // too large, and a file that cannot be opened is refused without any message.
    const struct {
        std::string path;
        bool ok;
        const char* status;
    } cases[] = {{fits, true, ""},
                 {over, false, "File too large (max 512KB)"},
                 {dir.file("empty.png"), false, "File too large (max 512KB)"},
                 {dir.file("text.png"), false, "Unsupported image format (use PNG or JPEG)"},
                 {dir.file("absent.png"), false, ""}};
    for (const auto& c : cases) {
        const AvatarCheck check = check_avatar_file(c.path, 512);
        EXPECT_EQ(check.ok, c.ok) << c.path;
        EXPECT_EQ(check.status, c.status) << c.path;
        // A refused file must hand back no bytes, so a caller that ignored the result would have
        // nothing to send.
        EXPECT_EQ(check.bytes.size(), c.ok ? 524288u : 0u) << c.path;
    }

    // Through the page: the chooser runs without a shell and the picked bytes are sent as they are.
    Account s;
    s.state.file_whitelist.max_avatar_size_kb = 512;
    std::vector<std::string> argv;
    std::string pick = dir.file("text.png");
    // The chooser receives its arguments as a list and answers with pick, held by reference, so
    // the test changes the chosen file between two clicks.
    s.panel.run_chooser = [&](const std::vector<std::string>& a) {
        argv = a;
        return pick;
    };
    ASSERT_TRUE(click_page(s, "Upload Avatar"));
    EXPECT_EQ(argv, (std::vector<std::string>{"zenity", "--file-selection", "--title=Select Avatar Image",
                                              "--file-filter=Images|*.png *.jpg *.jpeg *.bmp *.gif"}));
    EXPECT_TRUE(sent_frames(s.net).empty());
    EXPECT_EQ(s.state.avatar_status_text, "Unsupported image format (use PNG or JPEG)");
    pick = fits;
    ASSERT_TRUE(click_page(s, "Upload Avatar"));
    const auto sent = sent_frames(s.net);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 0x0C00);
    // The sent bytes include the padding after the picture, which shows that the file is passed on
    // and not decoded and encoded again.
    EXPECT_EQ(decode_sent<UploadAvatarRequest>(sent[0]).image, test::bytes_of(fits));
    EXPECT_TRUE(s.state.avatar_upload_pending);
    s.frame();
    EXPECT_NE(s.drawn.find("Uploading..."), std::string::npos);
    // While an upload is pending the button is not drawn, so a second upload cannot be started
    // from the page.
    EXPECT_EQ(s.drawn.find("Upload Avatar"), std::string::npos);
}

TEST(MyAccountPage, TwoFactorOffNeedsBothFieldsAndSendsAProofPythonAgreesWith) {
    Account s;
    s.state.totp_enabled = true;
    // Only the code is filled in here, and the password stays empty. The click must then send
    // nothing and must not wipe what was typed.
    std::snprintf(s.panel.disable_code, sizeof(s.panel.disable_code), "123456");
    ASSERT_TRUE(click_page(s, "Disable 2FA"));
    EXPECT_TRUE(sent_frames(s.net).empty());
    EXPECT_STREQ(s.panel.disable_code, "123456") << "the code is kept";

    std::snprintf(s.panel.disable_password, sizeof(s.panel.disable_password), "hunter2 secret");
    ASSERT_TRUE(click_page(s, "Disable 2FA"));
    const auto sent = sent_frames(s.net);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 0x010C);
    const auto req = decode_sent<TwoFactorDisableRequest>(sent[0]);
    EXPECT_EQ(req.code, 123456u);
    // The salt and the user name are those set by Account. The password itself never goes into the
    // request, only this proof.
    EXPECT_EQ(req.password_proof, python_login_proof("hunter2 secret", "c2FsdHNhbHQ", "alice"));
    EXPECT_EQ(req.password_proof.size(), 64u);
    // The wipe belongs to the successful send. Both fields are checked to their last byte, so no
    // trace of the password stays behind a terminator.
    EXPECT_TRUE(all_zero(s.panel.disable_password, sizeof(s.panel.disable_password)));
    EXPECT_TRUE(all_zero(s.panel.disable_code, sizeof(s.panel.disable_code)));

    // Setting up: "Enable 2FA" asks, and a typed code confirms (read up to its first non-digit).
    s.state.totp_enabled = false;
    ASSERT_TRUE(click_page(s, "Enable 2FA"));
    EXPECT_EQ(types_of(s.net).back(), 0x0108);
    // Sets the state directly in place of an answer to the setup request, so the page draws the
    // secret and the field for the code.
    s.state.totp_setup_pending = true;
    s.state.totp_secret = "JBFHX9CSUMMI2IFV";
    s.state.totp_error = "Invalid code";
    s.frame();
    EXPECT_NE(s.drawn.find("Secret: JBFHX9CSUMMI2IFV"), std::string::npos);
    EXPECT_NE(s.drawn.find("Invalid code"), std::string::npos);
    std::snprintf(s.panel.confirm_code, sizeof(s.panel.confirm_code), "042x9");
    ASSERT_TRUE(click_page(s, "Confirm"));
    const auto last = sent_frames(s.net).back();
    EXPECT_EQ(last.type, 0x010A);
    // Reading stops at the x, so "042x9" gives the digits 042. As a number that is 42, without the
    // leading zero, and the 9 is ignored.
    EXPECT_EQ(decode_sent<TwoFactorEnableRequest>(last).code, 42u);
    EXPECT_EQ(s.panel.confirm_code[0], '\0');
}

TEST(MyAccountPage, PasswordChangeChecksTheFieldsThenSendsBothProofsAndWipes) {
    Account s;
    // The checks run before anything is sent. The first pair is equal but empty, so it must fail
    // for being empty; the second differs only in a zero that stands for the letter o.
    const struct {
        const char* fresh;
        const char* confirm;
        const char* error;
    } refused[] = {{"", "", "New password cannot be empty"}, {"new one", "new 0ne", "New passwords do not match"}};
    for (const auto& c : refused) {
        std::snprintf(s.panel.current_password, 64, "old pass");
        std::snprintf(s.panel.new_password, 64, "%s", c.fresh);
        std::snprintf(s.panel.confirm_password, 64, "%s", c.confirm);
        ASSERT_TRUE(click_page(s, "Change Password"));
        EXPECT_EQ(s.state.password_change_error, c.error);
        EXPECT_TRUE(sent_frames(s.net).empty());
        EXPECT_STREQ(s.panel.new_password, c.fresh) << "the fields keep their text";
        EXPECT_STREQ(s.panel.current_password, "old pass");
    }
    s.frame();
    EXPECT_NE(s.drawn.find("New passwords do not match"), std::string::npos);

    std::snprintf(s.panel.new_password, 64, "correct horse");
    std::snprintf(s.panel.confirm_password, 64, "correct horse");
    std::snprintf(s.panel.password_code, 8, "999999");  // two-factor is off: code 0
    ASSERT_TRUE(click_page(s, "Change Password"));
    const auto sent = sent_frames(s.net);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 0x0116);
    const auto req = decode_sent<ChangePasswordRequest>(sent[0]);
    // Both proofs are made with the same salt and user name, so they differ only by the password
    // that goes in.
    EXPECT_EQ(req.current_proof, python_login_proof("old pass", "c2FsdHNhbHQ", "alice"));
    EXPECT_EQ(req.new_proof, python_login_proof("correct horse", "c2FsdHNhbHQ", "alice"));
    EXPECT_EQ(req.code, 0u);
    // The state keeps the SHA-256 hex of the new password and not its text, and it is kept before
    // the server has agreed. The page's buffers can therefore be wiped at once.
    EXPECT_EQ(s.state.pending_new_password, sha256_hex("correct horse"));
    EXPECT_TRUE(s.state.password_change_error.empty());
    for (const char* b : {s.panel.current_password, s.panel.new_password, s.panel.confirm_password})
        EXPECT_TRUE(all_zero(b, 64));
    EXPECT_TRUE(all_zero(s.panel.password_code, 8));

    // The server's confirmation shows, also after the application has taken it to re-protect the
    // key files; a refusal does not.
    s.frame();
    EXPECT_EQ(s.drawn.find("Password changed!"), std::string::npos) << "not before the answer";
    // The answer is encoded and passed to the message handler as if it had come from the network,
    // so decoding and state change are tested together with the drawing.
    ByteWriter ok;
    ChangePasswordResponse yes;
    yes.success = true;
    yes.encode(ok);
    s.state.handle_message(0x0117, ok.buffer.data(), ok.buffer.size());
    s.frame();
    EXPECT_NE(s.drawn.find("Password changed!"), std::string::npos);
    // These two lines do what the application does when it takes the confirmation over. The page
    // has to remember on its own that the change succeeded, or the note would vanish a moment
    // after it appeared.
    s.state.password_changed = false;
    s.state.pending_new_password.clear();
    s.frame();
    EXPECT_NE(s.drawn.find("Password changed!"), std::string::npos);

    // With two-factor on, the code field is drawn and sent.
    s.state.totp_enabled = true;
    std::snprintf(s.panel.current_password, 64, "correct horse");
    std::snprintf(s.panel.new_password, 64, "x");
    std::snprintf(s.panel.confirm_password, 64, "x");
    std::snprintf(s.panel.password_code, 8, "314159");
    ASSERT_TRUE(click_page(s, "Change Password"));
    EXPECT_EQ(decode_sent<ChangePasswordRequest>(sent_frames(s.net).back()).code, 314159u);
    ByteWriter no;
    ChangePasswordResponse refusal;
    // The success flag is left at its default. The earlier note of success must give way to this
    // error and not stand beside it.
    refusal.error = "Current password is incorrect";
    refusal.encode(no);
    s.state.handle_message(0x0117, no.buffer.data(), no.buffer.size());
    s.frame();
    EXPECT_EQ(s.drawn.find("Password changed!"), std::string::npos);
    EXPECT_NE(s.drawn.find("Current password is incorrect"), std::string::npos);
}

TEST(MyAccountPage, StatusExpiryPresenceAndEditsRefilledAtEachLogin) {
    Account s;
    UserInfo me;
    me.user_id = 7;
    me.username = "alice";
    me.bio = "first account's bio";
    s.state.users.push_back(me);
    // A user was added to the list directly, so the lookup by id has to be rebuilt before the page
    // can find the entry with id 7.
    s.state.user_index_dirty = true;
    s.state.custom_status = "stored status";
    s.frame();
    EXPECT_STREQ(s.panel.bio_edit, "first account's bio");
    EXPECT_STREQ(s.panel.status_edit, "stored status");

    // Typing is never overwritten within the login.
    std::snprintf(s.panel.status_edit, sizeof(s.panel.status_edit), "being typed");
    std::snprintf(s.panel.bio_edit, sizeof(s.panel.bio_edit), "typed bio");
    // The stored bio changes while the user types. The edit is filled once per login, so a profile
    // update arriving from the server must not replace the typed text.
    s.state.users[0].bio = "changed elsewhere";
    s.frame();
    EXPECT_STREQ(s.panel.bio_edit, "typed bio");

    // The presence goes out with the stored status, not the typed one.
    ASSERT_TRUE(choose(s, "Presence##status", "Idle"));
    auto sent = sent_frames(s.net);
    ASSERT_EQ(sent.size(), 1u);
    auto status = decode_sent<SetStatusRequest>(sent[0]);
    EXPECT_EQ(status.presence, 1);
    // The typed text has not been confirmed with "Set" yet. Changing the presence must not publish
    // it on the side.
    EXPECT_EQ(status.custom_status, "stored status");

    // "4 hours" then "Set": the typed text, expiring four hours on; "Don't clear": no expiry.
    ASSERT_TRUE(choose(s, "Clear after##status_clear", "4 hours"));
    ASSERT_TRUE(click_page(s, "Set##status"));
    status = decode_sent<SetStatusRequest>(sent_frames(s.net).back());
    EXPECT_EQ(status.custom_status, "being typed");
    EXPECT_EQ(s.state.custom_status, "being typed");
    // The exact comparison relies on the clock standing still while the test does not advance it.
    // Four hours are 4 * 3600 * 1000000000 nanoseconds, far beyond 32 bits, hence the LL
    // constants.
    EXPECT_EQ(s.state.custom_status_expires_at, steady_now_ns() + 4LL * 3600 * 1000000000LL);
    ASSERT_TRUE(choose(s, "Clear after##status_clear", "Don't clear"));
    ASSERT_TRUE(click_page(s, "Set##status"));
    // Zero means no expiry. The second "Set" has to overwrite the four hours stored just before,
    // not leave them running.
    EXPECT_EQ(s.state.custom_status_expires_at, 0);

    // Another login (here another account): both edits show the new account's texts.
    s.state.own_user_id = 8;
    s.state.own_username = "bob";
    // Flipping one bit makes the token differ from the earlier one whatever its value was, as it
    // would after a new login.
    s.state.session_token[0] ^= 1;
    UserInfo bob;
    bob.user_id = 8;
    bob.username = "bob";
    bob.bio = "bob's bio";
    s.state.users.push_back(bob);
    s.state.user_index_dirty = true;
    s.state.custom_status = "";
    s.frame();
    EXPECT_STREQ(s.panel.bio_edit, "bob's bio");
    // The new account has no status, and the edit must become empty. Skipping the refill for an
    // empty text would show the last account's words to the next one.
    EXPECT_STREQ(s.panel.status_edit, "");
}

// ---------------------------------------------------------------- Privacy & Safety

TEST(PrivacyPage, SectionsReadReceiptsAndAdvancedTools) {
    Settings s;
    s.panel.current_page = PagePrivacySafety;
    s.frame();
    for (const char* shown : {"Privacy", "Send typing indicators", "Images from others", "Load images automatically"})
        EXPECT_NE(s.drawn.find(shown), std::string::npos) << shown;
    // Nobody is logged in yet, so the parts that deal with direct messages and keys are absent and
    // only the switches kept on this computer show.
    for (const char* hidden : {"Send DM Read Receipts", "Message signatures", "DM keys", "Advanced security tools"})
        EXPECT_EQ(s.drawn.find(hidden), std::string::npos) << hidden;

    s.login();
    s.frame();
    ImGuiWindow* p = page(s);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(ImGui::FindWindowByName(p->Name) != nullptr);
    // No entry: ticked; unticking sends "0" and keeps it.
    ASSERT_TRUE(click_page(s, "Send DM Read Receipts"));
    // A setting without an entry counts as on, so the first click turns it off. The new value goes
    // into the local table at once, without waiting for the server, and is also sent.
    EXPECT_EQ(s.state.user_settings["dm_read_receipts"], "0");
    auto sent = sent_frames(s.net);
    ASSERT_EQ(sent.size(), 1u);
    const auto req = decode_sent<SetUserSettingRequest>(sent[0]);
    EXPECT_EQ(req.key, "dm_read_receipts");
    EXPECT_EQ(req.value, "0");
    ASSERT_TRUE(click_page(s, "Send DM Read Receipts"));
    EXPECT_EQ(s.state.user_settings["dm_read_receipts"], "1");

    ASSERT_TRUE(click_page(s, "Signing key history..."));
    EXPECT_TRUE(s.state.security_window_open);
    EXPECT_EQ(s.state.security_window_user_id, 0u);
    EXPECT_EQ(s.state.security_window_tab, 0);

    // Advanced tools: the three boxes and the button only while on; their values stay when off.
    s.config.adv_lookalike_names = false;
    s.frame();
    EXPECT_EQ(s.drawn.find("Warn about look-alike names"), std::string::npos);
    ASSERT_TRUE(click_page(s, "Advanced security tools"));
    EXPECT_TRUE(s.config.advanced_security);
    s.frame();
    EXPECT_NE(s.drawn.find("Warn about look-alike names"), std::string::npos) << s.drawn;
    s.state.security_window_open = false;
    // A user already chosen in the window. The button opens the window at tab 1 and must leave
    // this choice as it is.
    s.state.security_window_user_id = 42;
    ASSERT_TRUE(click_page(s, "Open security tools..."));
    EXPECT_TRUE(s.state.security_window_open);
    EXPECT_EQ(s.state.security_window_tab, 1);
    EXPECT_EQ(s.state.security_window_user_id, 42u);
    ASSERT_TRUE(click_page(s, "Advanced security tools"));
    s.frame();
    EXPECT_EQ(s.drawn.find("Warn about look-alike names"), std::string::npos);
    EXPECT_FALSE(s.config.adv_lookalike_names);
    EXPECT_TRUE(s.config.adv_warn_unsigned);
}

// ---------------------------------------------------------------- Soundboard

TEST(SoundboardPage, FileChecksMimeTypesAndNames) {
    // Only the last extension counts, and its case does not matter: "Beep.WAV" is a WAV file,
    // while "d.wav.txt" is not. Opus, unknown and missing extensions get the general type for
    // bytes.
    const struct {
        const char* name;
        const char* mime;
    } mimes[] = {{"Beep.WAV", "audio/wav"},  {"beep.opus", "application/octet-stream"}, {"a.mp3", "audio/mpeg"},
                 {"b.Ogg", "audio/ogg"},     {"c.flac", "audio/flac"},                  {"noext", "application/octet-stream"},
                 {"d.wav.txt", "application/octet-stream"}};
    for (const auto& m : mimes) EXPECT_EQ(sound_mime_type(m.name), m.mime) << m.name;
    EXPECT_EQ(sound_name_from_path("/home/u/sounds/air horn.mp3"), "air horn");
    // Long names are cut, here from 70 letters to 63. The folder and the extension are removed
    // first and do not count.
    EXPECT_EQ(sound_name_from_path("/x/" + std::string(70, 'a') + ".wav").size(), 63u);

    TempDir dir;
    // Exactly the limit is accepted and one byte more is refused, so the comparison with the limit
    // must include the limit itself.
    write_file(dir.file("exact.wav"), std::string(MAX_SOUND_FILE_BYTES, 'R'));
    write_file(dir.file("over.wav"), std::string(MAX_SOUND_FILE_BYTES + 1, 'R'));
    write_file(dir.file("empty.wav"), "");
    // Only the queued and the too large file change the status line. For an empty or unreadable
    // file the text "earlier" must survive, so the page shows nothing new in those two cases.
    const struct {
        const char* file;
        SoundFileStatus status;
        const char* shown;
    } cases[] = {{"exact.wav", SoundFileStatus::Queued, "Uploading..."},
                 {"over.wav", SoundFileStatus::TooLarge, "File too large (max 10MB)"},
                 {"empty.wav", SoundFileStatus::Empty, "earlier"},
                 {"absent.wav", SoundFileStatus::Unreadable, "earlier"}};
    for (const auto& c : cases) {
        Settings s;
        s.login();
        // This bit is enough to make the upload form usable. The next test gets the form with a
        // different one.
        s.state.own_permissions = 0x2000;
        s.state.sound_upload_status = "earlier";
        s.panel.current_page = PageSoundboard;
        const std::string path = dir.file(c.file);
        s.panel.run_chooser = [&](const std::vector<std::string>&) { return path; };
        // The function is called directly first, to check its result without the page. What it
        // queued is then cleared, because otherwise the click below would leave two uploads and
        // the count of one sent message would fail.
        EXPECT_EQ(queue_sound_upload(s.state, s.net, path, "n", "").status, c.status) << c.file;
        s.state.pending_uploads.clear();
        s.state.pending_sound_uploads.clear();
        s.net.disconnect();  // empties the queue
        ASSERT_TRUE(click_page(s, "Choose Audio File...##sb_settings")) << c.file;
        EXPECT_EQ(s.state.sound_upload_status, c.shown) << c.file;
        const auto sent = sent_frames(s.net);
        EXPECT_EQ(sent.size(), c.status == SoundFileStatus::Queued ? 1u : 0u) << c.file;
        if (!sent.empty()) {
            EXPECT_EQ(decode_sent<UploadBeginRequest>(sent[0]).size, MAX_SOUND_FILE_BYTES);
        }
    }
}

TEST(SoundboardPage, AChosenFileIsQueuedWithItsRegistrationAndTheFormWaitsForIt) {
    TempDir dir;
    fs::create_directories(dir.file("sounds"));
    const std::string horn = dir.file("sounds/air horn.mp3");
    // The content is no real MP3. That it is accepted shows that the type is taken from the
    // extension alone and that the file is not decoded here.
    write_file(horn, "ID3 not really an mp3 but bytes all the same");
    Settings s;
    s.login();
    s.state.own_permissions = 0x80000000ull;
    s.panel.current_page = PageSoundboard;
    std::vector<std::string> argv;
    s.panel.run_chooser = [&](const std::vector<std::string>& a) {
        argv = a;
        return horn;
    };
    ASSERT_TRUE(click_page(s, "Choose Audio File...##sb_settings"));
    EXPECT_EQ(argv, (std::vector<std::string>{"zenity", "--file-selection", "--title=Select Sound File",
                                              "--file-filter=Audio|*.wav *.mp3 *.ogg *.flac"}));
    const auto sent = sent_frames(s.net);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 0x0400);
    const auto begin = decode_sent<UploadBeginRequest>(sent[0]);
    EXPECT_EQ(begin.file_name, "air horn.mp3");
    EXPECT_EQ(begin.mime_type, "audio/mpeg");
    // The upload belongs to no channel and, as checked below, to no conversation. It is tied to
    // the soundboard only by the registration that shares its key.
    EXPECT_EQ(begin.channel_id, 0u);
    EXPECT_FALSE(begin.is_encrypted);
    EXPECT_EQ(begin.conversation_id, 0u);
    ASSERT_EQ(s.state.pending_sound_uploads.size(), 1u);
    // A copy, not a reference: the key is needed further down, after frames that may change the
    // list of registrations.
    const PendingSoundUpload reg = s.state.pending_sound_uploads[0];
    EXPECT_EQ(reg.name, "air horn");
    ASSERT_EQ(s.state.pending_uploads.count(reg.key), 1u);
    // A reference into the table, valid only until the entry is erased below. All checks on it
    // have to come before that.
    const PendingUpload& up = s.state.pending_uploads.at(reg.key);
    EXPECT_EQ(up.file_name, "air horn.mp3");
    EXPECT_EQ(std::string(up.data.begin(), up.data.end()), read_file(horn));
    // An id of 0 and a missing acknowledgement mean that the server has not answered yet. The
    // bytes wait in the entry until it does.
    EXPECT_EQ(up.upload_id, 0u);
    EXPECT_FALSE(up.acked);

    // While it is pending only the status shows; once it has left the queue the form returns empty.
    s.frame();
    EXPECT_NE(s.drawn.find("Uploading..."), std::string::npos);
    EXPECT_EQ(s.drawn.find("Sound Name"), std::string::npos);
    EXPECT_EQ(s.drawn.find("WAV, MP3, OGG, FLAC"), std::string::npos);
    // Stands for a finished upload. The page watches for the key to leave the table, and the next
    // frame must end the waiting and empty the name field.
    s.state.pending_uploads.erase(reg.key);
    s.state.sound_upload_status = "Sound uploaded successfully!";
    s.frame();
    EXPECT_FALSE(s.panel.sound_uploading);
    EXPECT_EQ(s.panel.sound_name[0], '\0');
    // The form is looked for one frame after the reset, when the page is drawn from the start in
    // its new state.
    s.frame();
    EXPECT_NE(s.drawn.find("Sound Name"), std::string::npos);
    EXPECT_NE(s.drawn.find("Sound uploaded successfully!"), std::string::npos);

    // A typed name stays.
    std::snprintf(s.panel.sound_name, sizeof(s.panel.sound_name), "Big Horn");
    ASSERT_TRUE(click_page(s, "Choose Audio File...##sb_settings"));
    // A name typed into the field wins over the one taken from the file, which would have been
    // "air horn" again.
    EXPECT_EQ(s.state.pending_sound_uploads.back().name, "Big Horn");
}

// ---------------------------------------------------------------- About

TEST(AboutPage, ClickGameCountsThreeQuickClicks) {
    // Three clicks count when the third comes less than 600 ms after the first: 1599 - 1000 = 599
    // counts, 1600 - 1000 = 600 does not. A success uses up its clicks, so six quick ones give 2
    // and not 4. A failed third click only drops the oldest: 1700 - 1000 = 700 is too long, but
    // 1900 - 1400 = 500 then counts.
    const struct {
        const char* what;
        std::vector<uint32_t> clicks;
        int counter;
    } cases[] = {
        {"two quick clicks", {1000, 1100}, 0},
        {"a third within 600 ms", {1000, 1100, 1599}, 1},
        {"the third at 600 ms", {1000, 1100, 1600}, 0},
        {"six quick clicks", {1000, 1050, 1100, 1150, 1200, 1250}, 2},
        {"spread out, then a fourth near the second", {1000, 1400, 1700, 1900}, 1},
    };
    for (const auto& c : cases) {
        AboutClickGame game;
        for (uint32_t t : c.clicks) game.click(t);
        EXPECT_EQ(game.counter, c.counter) << c.what;
    }
    AboutClickGame game;
    EXPECT_STREQ(game.remark(), "");
    uint32_t t = 5000;
    for (int success = 1; success <= 7; ++success) {
        // Each group spans 20 ms and is followed by a pause of a second, so every group gives
        // exactly one success and no click is shared between two groups.
        for (int i = 0; i < 3; ++i) game.click(t += 10);
        t += 1000;
    }
    EXPECT_EQ(game.counter, 7);
    EXPECT_STREQ(game.remark(), "(I yield)");
}

TEST(AboutPage, TellsVersionProtocolBuildAndWhatShips) {
    Settings s;
    uint32_t now = 10000;
    // The page's time comes from this variable, held by reference. The test can thus place its
    // clicks and end the bounce without waiting.
    s.panel.ticks = [&] { return now; };
    s.panel.current_page = PageAbout;
    s.frame();
    EXPECT_NE(s.drawn.find("Vyn v1.3.0"), std::string::npos) << s.drawn;
    EXPECT_NE(s.drawn.find("Protocol version: 4"), std::string::npos);
    // The pattern follows the compiler's date and time macros. The date pads a day below 10 with a
    // space, so the first digit of the day may be a blank.
    EXPECT_TRUE(std::regex_search(s.drawn, std::regex("Build: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << s.drawn;
    EXPECT_NE(s.drawn.find("Noto Emoji (Apache-2.0)"), std::string::npos);
    EXPECT_EQ(s.drawn.find("OpenMoji"), std::string::npos);
    EXPECT_NE(s.drawn.find("assets/fonts/*-LICENSE.txt"), std::string::npos);
    for (const char* licence : {"JetBrainsMono-LICENSE.txt", "DejaVu-LICENSE.txt"}) {
        // Reads the files from the build's output folder, where the program runs, so a licence
        // that exists only in the source tree does not satisfy the test.
        const std::string text = read_file(std::string(VYN_BINARY_DIR) + "/bin/assets/fonts/" + licence);
        EXPECT_NE(text.find("License"), std::string::npos) << licence << " is installed where the page points";
    }
    EXPECT_NE(read_file(std::string(VYN_BINARY_DIR) + "/bin/assets/fonts/JetBrainsMono-LICENSE.txt")
                  .find("Apache License"),
              std::string::npos);
    // The emoji sheet's licence lies beside the sheet, where the page points: the images' copyright
    // (Noto Emoji under Apache-2.0) and the licence's own text.
    EXPECT_NE(s.drawn.find("Noto Emoji (Apache-2.0) - see assets/emoji_reactions-LICENSE.txt"), std::string::npos) << s.drawn;
    const std::string emoji_licence = read_file(std::string(VYN_BINARY_DIR) + "/bin/assets/emoji_reactions-LICENSE.txt");
    EXPECT_NE(emoji_licence.find("Noto Emoji"), std::string::npos) << emoji_licence;
    EXPECT_NE(emoji_licence.find("TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION"), std::string::npos);

    // Three clicks on the title within 600 ms: the remark appears beside it. The title is plain
    // text (no widget id), so the clicks go down the page's left column until one row takes them.
    ImGuiWindow* p = page(s);
    ASSERT_NE(p, nullptr);
    // In each row the first and third click lie 200 ms apart, well within the limit. The extra
    // second after each row keeps clicks on different rows from adding up to a success that no
    // single row earned.
    for (float y = p->Pos.y + 4; y < p->Pos.y + 200 && s.panel.about_game.counter == 0; y += 4) {
        for (int i = 0; i < 3; ++i) {
            now += 100;
            s.ui.click(ImVec2(p->Pos.x + 30, y), s.body());
        }
        now += 1000;
    }
    EXPECT_EQ(s.panel.about_game.counter, 1);
    // The bounce starts at the time of the third click. The loop has added its pause of 1000 since
    // then, which is subtracted again here.
    EXPECT_EQ(s.panel.about_game.bounce_start, now - 1000);
    s.frame();
    EXPECT_NE(s.drawn.find("(you found it)"), std::string::npos) << s.drawn;
    now += 700;  // the bounce is over
    s.frame();
    // Zero means that no bounce is running. By now 1700 ms have passed since the click, and the
    // page itself must have cleared the start time while drawing.
    EXPECT_EQ(s.panel.about_game.bounce_start, 0u);
}

}  // namespace
}  // namespace zenth::client
