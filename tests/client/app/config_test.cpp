// Settings file, command line, connection files, links and the choice of the pinned server key.
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "client/app/client_config.hpp"
#include "client/app/connection_info.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using zenth::test::read_file;
using zenth::test::TempDir;
using zenth::test::write_file;

// Eight groups of four hex digits joined by dashes is the form the tests treat as a valid key.
// FP_B on the next line has the same form and other digits, so a pair of the two stands for a real
// conflict, while texts such as "ABCD" or "XYZ" stand for malformed keys.
const std::string FP_A = "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF";
const std::string FP_B = "FEDC-BA98-7654-3210-FEDC-BA98-7654-3210";

// A record that reads and writes only inside the test's folder.
ClientConfig config_in(const TempDir& dir) {
    // Nothing is read here: the record holds the defaults until load() is called, and only the
    // path is moved. The folder must outlive each later save() or load() through this record.
    ClientConfig c;
    c.settings_path = dir.file("vyn_settings.ini");
    return c;
}

// Writes the text as the settings file and loads it into a fresh record, so a key that the text
// leaves out still has its default. The check inside is an EXPECT because gtest's ASSERT macros
// return without a value and cannot stand in a function that returns one.
ClientConfig loaded_from(const TempDir& dir, const std::string& text) {
    write_file(dir.file("vyn_settings.ini"), text);
    ClientConfig c = config_in(dir);
    EXPECT_TRUE(c.load());
    return c;
}

// The text of a record that holds only defaults: every unconditional key in the file's order.
const char* const DEFAULT_TEXT =
    "server_host=127.0.0.1\nserver_port=7770\nusername=\ninput_device=\noutput_device=\nwindow_width=1280\n"
    "window_height=720\nfriend_color_r=0.3\nfriend_color_g=0.85\nfriend_color_b=0.4\nvoice_mode=1\nptt_key=228\n"
    "whisper_key=230\nmute_toggle_key=0\ndeafen_toggle_key=0\nnoise_gate_threshold=0\nnoise_suppression=0\n"
    "vad_threshold=0.5\nvoice_bitrate=64\ntransmit_volume=1\nreceive_volume=1\nvoice_effects_enabled=0\n"
    "fx_pitch_semitones=0\nfx_reverb_room=0.5\nfx_reverb_damping=0.5\nfx_reverb_wet=0\nfx_robot_enabled=0\n"
    "fx_robot_hz=80\nfx_telephone_enabled=0\nfx_distortion_drive=0\nfx_bitcrush_bits=16\nfx_bitcrush_rate_div=1\n"
    "media_scale=0.15\nmax_image_megapixels=50\nfont_scale=1\ngif_speed=1\ngif_animate=1\n"
    "message_group_spacing=8\njump_to_first_unread=1\nnotification_sounds=1\nnotification_volume=0.5\n"
    "flash_taskbar=1\nballoon_notifications=1\nnotify_channel_messages=1\nnotify_mentions=1\nnotify_dms=1\n"
    "send_typing_indicators=1\nsign_messages=0\nimage_autoload=0\nsafe_image_formats=0\nshow_signature_badges=0\n"
    "advanced_security=0\nadv_pin_dm_keys=1\nadv_warn_unsigned=1\nadv_lookalike_names=1\nadv_login_alerts=1\n"
    "confirm_dm_calls=1\nreduce_motion=0\nseen_welcome_toast=0\nretro_voice_style=0\nscreensaver_timeout=0\n"
    "allow_plaintext=0\nminimize_to_tray=1\nstream_width=1280\nstream_height=720\nstream_fps=15\n"
    "stream_bitrate_kbps=1500\ntheme_preset=ostra\nuse_server_theme=0\nsidebar_width=240\nuserlist_width=180\n"
    "key_quick_switcher=65550\nkey_prev_channel=65618\nkey_next_channel=65617\nkey_prev_unread=196690\n"
    "key_next_unread=196689\nkey_settings=65590\nkey_toggle_sidebar=65541\nkey_toggle_userlist=196620\n"
    "key_fullscreen=68\nkey_search=196617\nshow_sidebar=1\nshow_userlist=1\nremember_password=0\n"
    "spatial_enabled=0\nserver_history_count=0\n";

// The whole text is compared, so this pins the order of the keys and the way numbers are printed
// as well as the defaults. A new key that is written unconditionally has to be added to
// DEFAULT_TEXT at its place. Keys written only when they hold something, such as muted_channels or
// nickname_<user>, do not appear in it.
TEST(SettingsFile, MissingFileKeepsDefaultsAndDefaultsWriteEveryUnconditionalKey) {
    TempDir dir;
    ClientConfig c = config_in(dir);
    // A missing file is reported as false, but it leaves the record usable: the defaults are
    // untouched, as the text on the next line shows.
    EXPECT_FALSE(c.load());
    EXPECT_EQ(c.to_text(), DEFAULT_TEXT);
    // The defaults also read back as themselves.
    EXPECT_EQ(loaded_from(dir, DEFAULT_TEXT).to_text(), DEFAULT_TEXT);
}

// The member is read through a function returning double, so that integers, floats and booleans
// fit one table. The largest expected value, 2147483647, is still exact in a double.
struct ValueCase {
    const char* line;
    std::function<double(const ClientConfig&)> member;
    double expected;
};

// Each row loads a file of one line and looks at one member. A value out of range is moved to the
// nearest bound rather than refused, with the port as the exception.
TEST(SettingsFile, NumbersBooleansAndClampsOnReading) {
    using C = const ClientConfig&;
    // Numbers are taken from the start of the value and the rest is ignored: " 96kbps" gives 96,
    // and "1e3" for an integer key stops at the 'e' and gives 1. A text without a number ends at
    // the lower bound, not the default: "voice_bitrate=abc" gives 8, not 64. NaN also lands on the
    // lower bound, 0.5 for font_scale. A gif_speed of 0 becomes 1. Booleans go by the number: 5
    // counts as on, "x" as off.
    const std::vector<ValueCase> cases = {
        {"font_scale=10", [](C c) { return c.font_scale; }, 3},
        {"font_scale=0.1", [](C c) { return c.font_scale; }, 0.5},
        {"font_scale=nan", [](C c) { return c.font_scale; }, 0.5},
        {"stream_width=100", [](C c) { return c.stream_width; }, 640},
        {"stream_height=9999", [](C c) { return c.stream_height; }, 2160},
        {"screensaver_timeout=-5", [](C c) { return c.screensaver_timeout; }, 0},
        {"voice_bitrate=abc", [](C c) { return c.voice_bitrate; }, 8},
        {"voice_bitrate= 96kbps", [](C c) { return c.voice_bitrate; }, 96},
        {"vad_threshold=1.5", [](C c) { return c.vad_threshold; }, 1},
        {"fx_pitch_semitones=-30", [](C c) { return c.fx_pitch_semitones; }, -24},
        {"fx_robot_hz=1", [](C c) { return c.fx_robot_hz; }, 5},
        {"fx_bitcrush_rate_div=99", [](C c) { return c.fx_bitcrush_rate_div; }, 32},
        {"max_image_megapixels=4", [](C c) { return c.max_image_megapixels; }, 8},
        {"image_autoload=7", [](C c) { return c.image_autoload; }, 2},
        {"message_group_spacing=40", [](C c) { return c.message_group_spacing; }, 32},
        {"gif_speed=0", [](C c) { return c.gif_speed; }, 1},
        {"media_scale=5", [](C c) { return c.media_scale; }, 5},           // not clamped
        {"sidebar_width=-12.5", [](C c) { return c.sidebar_width; }, -12.5},  // not clamped
        {"window_width=99999999999", [](C c) { return c.window_width; }, 2147483647},
        {"noise_suppression=5", [](C c) { return c.noise_suppression; }, 1},
        {"gif_animate=0", [](C c) { return c.gif_animate; }, 0},
        {"gif_animate=x", [](C c) { return c.gif_animate; }, 0},
        {"key_search=1e3", [](C c) { return c.key_search; }, 1},
        {"server_port=8000", [](C c) { return c.server_port; }, 8000},
        // A port outside 1..65535 is refused rather than cut to 16 bits.
        {"server_port=70000", [](C c) { return c.server_port; }, 7770},
        {"server_port=0", [](C c) { return c.server_port; }, 7770},
        {"server_port=x", [](C c) { return c.server_port; }, 7770},
        // Keys are not trimmed: this is an unknown key.
        {"voice_mode = 2", [](C c) { return c.voice_mode; }, 1},
        {"Voice_mode=2", [](C c) { return c.voice_mode; }, 1},
    };
    // Each row gets its own folder and record, so no value carries over from the row before.
    for (const ValueCase& tc : cases) {
        TempDir dir;
        ClientConfig c = loaded_from(dir, std::string(tc.line) + "\n");
        EXPECT_NEAR(tc.member(c), tc.expected, 1e-6) << tc.line;
    }
}

// Also covers lines that are skipped without harm to their neighbours: comments, lines without
// '=', empty lines and unknown keys. The last line has no line end and must still be read.
TEST(SettingsFile, StringsKeepEverythingAfterTheFirstEqualsSignAndWindowsLineEnds) {
    TempDir dir;
    ClientConfig c = loaded_from(dir,
                                 "# comment=ignored\n"
                                 "no separator here\n"
                                 "\n"
                                 "theme_preset=file:/a=b.ini\n"
                                 "username=bob\r\n"
                                 "window_width=800\r\n"
                                 "input_device=\n"
                                 "some_future_key=1\n"
                                 "server_host=example.org");  // last line without a line end
    // The value holds a second '='. Splitting at the last one would give the key
    // "theme_preset=file:/a", which is unknown, and the theme would be lost.
    EXPECT_EQ(c.theme_preset, "file:/a=b.ini");
    EXPECT_EQ(c.username, "bob\r");  // only '\n' ends a line
    // This line ended in "\r\n" too, but for a number the leftover '\r' does not matter, since
    // reading stops after the digits.
    EXPECT_EQ(c.window_width, 800);
    EXPECT_EQ(c.input_device, "");
    EXPECT_EQ(c.server_host, "example.org");
    // Unknown keys are not kept.
    EXPECT_EQ(c.to_text().find("some_future_key"), std::string::npos);
}

// Covers both directions for the comma-separated values: what is dropped on reading and what is
// left out on writing.
TEST(SettingsFile, IdSetsAndEmojiList) {
    TempDir dir;
    ClientConfig c = loaded_from(dir,
                                 "muted_channels=1\n"
                                 "muted_channels=5,,x,0,7\n"  // a repeated key replaces the set
                                 "pinned_channels=18446744073709551615\n"
                                 "muted_dms=\n"
                                 "recent_emojis=a,,b\n");
    // From "5,,x,0,7" the empty item, the item that is no number and the 0 are dropped, so 0
    // cannot be stored as an id. The 1 from the earlier line is gone because the second line
    // replaces the set instead of adding to it.
    EXPECT_EQ(c.muted_channels, (std::set<uint64_t>{5, 7}));
    // This is the largest 64-bit unsigned value. Reading ids through a signed type or a double
    // would change it.
    EXPECT_EQ(c.pinned_channels, (std::set<uint64_t>{18446744073709551615ull}));
    EXPECT_TRUE(c.muted_dms.empty());
    EXPECT_TRUE(c.mention_only_channels.empty());
    EXPECT_EQ(c.recent_emojis, (std::vector<std::string>{"a", "b"}));

    // "x,y" holds the separator, so writing it would read back as two entries. It is left out and
    // its neighbours are kept in order.
    c.recent_emojis = {"smile", "x,y", "heart"};
    const std::string text = c.to_text();
    EXPECT_NE(text.find("\nrecent_emojis=smile,heart\n"), std::string::npos);
    EXPECT_NE(text.find("\nmuted_channels=5,7\n"), std::string::npos);
    // An empty set writes no line at all, unlike an empty string such as username, which is
    // written as "username=".
    EXPECT_EQ(text.find("muted_dms"), std::string::npos);
    EXPECT_EQ(text.find("mention_only_channels"), std::string::npos);
}

// In these keys the part after the prefix is the user's name. A line with nothing there, such as
// "userpos_=" or "uservol_=", creates no entry.
TEST(SettingsFile, PerUserMaps) {
    TempDir dir;
    ClientConfig c = loaded_from(dir,
                                 "userpos_bob=2,-3\n"
                                 "userpos_carol=0.5\n"
                                 "userpos_dan=\n"
                                 "userpos_=0.1,0.1\n"
                                 "stream_audio_bob=\n"
                                 "stream_audio_dan=1,7\n"
                                 "stream_audio_eve=0,0.25\n"
                                 "nickname_amy=Ames\n"
                                 "nickname_zed=\n"
                                 "uservol_amy=2.5\n"
                                 "uservol_=1\n"
                                 "usersndvol_amy=0.25\n"
                                 "spatial_enabled=1\n");
    // Of the four userpos lines only bob's survives: carol's has one coordinate, dan's has none
    // and the last has no name.
    ASSERT_EQ(c.userpos.size(), 1u);
    // Each coordinate is clamped on its own to -1..1, so "2,-3" becomes 1 and -1.
    EXPECT_EQ(c.userpos.at("bob"), std::make_pair(1.0f, -1.0f));
    // An empty value still makes an entry here, unlike for userpos: bob gets the defaults, not
    // muted at volume 1. For dan "1,7" means muted, with the volume clamped from 7 to 1, and eve's
    // 0.25 is in range and kept.
    ASSERT_EQ(c.stream_audio.size(), 3u);
    EXPECT_FALSE(c.stream_audio.at("bob").muted);
    EXPECT_EQ(c.stream_audio.at("bob").volume, 1.0f);
    EXPECT_TRUE(c.stream_audio.at("dan").muted);
    EXPECT_EQ(c.stream_audio.at("dan").volume, 1.0f);
    EXPECT_EQ(c.stream_audio.at("eve").volume, 0.25f);
    // zed's empty nickname is dropped, so the map holds only names that have something to show.
    EXPECT_EQ(c.nickname, (std::map<std::string, std::string>{{"amy", "Ames"}}));
    EXPECT_EQ(c.uservol, (std::map<std::string, float>{{"amy", 2.5f}}));  // not clamped
    EXPECT_EQ(c.usersndvol.at("amy"), 0.25f);
    EXPECT_TRUE(c.spatial_enabled);
}

// Entry lines are numbered by their order in the file, from 0, whatever their own suffix says:
// "_7" is entry 0, "_x" is entry 1 and "_2" is entry 2. Companion lines (name, fp, fav, favorder,
// last) do use their suffix, as an index into that order. They can come before their entry, so
// they have to be held until the whole file is read.
TEST(SettingsFile, ServerHistoryEntriesAndTheirCompanions) {
    TempDir dir;
    ClientConfig c = loaded_from(dir,
                                 "server_history_fp_1=" + FP_A + "\n"  // before its entry line
                                 "server_history_7=host:1234\n"        // the suffix of an entry line is not used
                                 "server_history_name_0=First\n"
                                 "server_history_name_3=Nobody\n"  // no fourth entry: dropped
                                 "server_history_x=plainhost\n"
                                 "server_history_fav_1=1\n"
                                 "server_history_favorder_1=3\n"
                                 "server_history_last_1=1700000000\n"
                                 "server_history_name_1=\n"  // empty values are not recorded
                                 "server_history_count=2\n"
                                 "server_history_9=\n"             // an empty entry line adds nothing
                                 "server_history_2=[::1]:9000\n"
                                 "server_history_name_x=Zero\n");  // a suffix that is no number names entry 0
    // Three entries load although server_history_count says 2: the count does not limit reading.
    // The check is an ASSERT because the lines below index the vector, and an index past its end
    // would be undefined behaviour.
    ASSERT_EQ(c.server_history.size(), 3u);
    EXPECT_EQ(c.server_history[0].host, "host");
    EXPECT_EQ(c.server_history[0].port, 1234);
    // "First" was set for entry 0 earlier in the file. The later line with the suffix "x" names
    // the same entry and replaces it.
    EXPECT_EQ(c.server_history[0].name, "Zero");
    EXPECT_EQ(c.server_history[1].host, "plainhost");
    // "plainhost" has no colon, so the default port fills in. An absent port is accepted, while a
    // present but bad one drops the entry, as the next test shows.
    EXPECT_EQ(c.server_history[1].port, 7770);
    EXPECT_EQ(c.server_history[1].fingerprint, FP_A);
    EXPECT_TRUE(c.server_history[1].favorite);
    EXPECT_EQ(c.server_history[1].favorite_order, 3);
    EXPECT_EQ(c.server_history[1].last_connected, 1700000000);
    EXPECT_EQ(c.server_history[1].name, "");
    // The brackets stay part of the host. They keep the colons of an IPv6 address apart from the
    // one before the port, and address_text() can join host and port again without a special case.
    EXPECT_EQ(c.server_history[2].host, "[::1]");
    EXPECT_EQ(c.server_history[2].port, 9000);
    EXPECT_EQ(c.server_history[2].address_text(), "[::1]:9000");
}

// A refused entry line still uses up its number. Here a is 0, b is 1, c is 2 and d is 3, and a and
// c are refused, one for a port above 65535 and one for an empty port after the colon.
TEST(SettingsFile, HistoryEntryWithABadPortIsDroppedWithoutShiftingTheOthersCompanions) {
    TempDir dir;
    ClientConfig c = loaded_from(dir,
                                 "server_history_0=a:70000\n"
                                 "server_history_1=b:8000\n"
                                 "server_history_2=c:\n"
                                 "server_history_3=d:9000\n"
                                 "server_history_name_0=A\n"
                                 "server_history_name_1=B\n"
                                 "server_history_name_3=D\n");
    ASSERT_EQ(c.server_history.size(), 2u);
    EXPECT_EQ(c.server_history[0].address_text(), "b:8000");
    // b now stands at index 0 but takes its name from server_history_name_1. If the refused lines
    // were not counted, b would get "A" and d would get "B", and fingerprints would move to the
    // wrong servers in the same way.
    EXPECT_EQ(c.server_history[0].name, "B");
    EXPECT_EQ(c.server_history[1].address_text(), "d:9000");
    EXPECT_EQ(c.server_history[1].name, "D");
}

// The port is written even when it is the default, so an address text in the file does not depend
// on what the default is.
TEST(SettingsFile, AddressText) {
    ServerHistoryEntry e;
    e.host = "10.0.0.5";
    EXPECT_EQ(e.address_text(), "10.0.0.5:7770");
    e.port = 80;
    EXPECT_EQ(e.address_text(), "10.0.0.5:80");
}

// A record with every kind of value away from its default.
ClientConfig filled_config(const TempDir& dir) {
    // The values are picked for their effect on the text: sets and maps given out of order,
    // strings with blanks, floats that print in scientific notation, and one history entry with
    // all companions next to one with none. A new setting that is to survive a save belongs here
    // too.
    ClientConfig c = config_in(dir);
    c.server_host = "chat.example.org";
    c.server_port = 9001;
    c.username = "alice";
    c.output_device = "USB Headset";
    c.friend_color_r = 0.125f;
    c.noise_gate_threshold = 0.00001f;  // written in scientific notation
    c.noise_suppression = true;
    c.custom_font_path = "/fonts/a b.ttf";
    c.quick_react_emoji = "fire";
    c.muted_channels = {3, 1, 2};
    c.mention_only_channels = {9};
    c.pinned_channels = {4};
    c.muted_dms = {77};
    c.recent_emojis = {"smile", "heart"};
    // Floats are printed with six significant digits, so this is written as 1.23457e+06 and reads
    // back as 1234570. The text is stable from the first save on, though the number is not.
    c.sidebar_width = 1234567.0f;
    c.uservol = {{"bob", 1.5f}, {"amy", 0.5f}};
    c.usersndvol = {{"bob", 0.75f}};
    c.spatial_enabled = true;
    c.userpos = {{"bob", {-0.5f, 0.25f}}};
    c.nickname = {{"bob", "Bobby Tables"}};
    c.stream_audio = {{"bob", {true, 0.5f}}, {"cy", {false, 1.0f}}};
    ServerHistoryEntry a;
    a.host = "a.example";
    a.port = 7771;
    a.name = "Alpha";
    a.fingerprint = FP_A;
    a.last_connected = 1700000000;
    a.favorite = true;
    a.favorite_order = 2;
    // Only the host is set, so this entry must be written as one line with the default port and no
    // companion lines.
    ServerHistoryEntry b;
    b.host = "b.example";
    c.server_history = {a, b};
    return c;
}

// Compares texts rather than members, because a float may lose digits in the first save while the
// text must not change any more after it.
TEST(SettingsFile, SaveLoadSaveGivesTheSameFile) {
    TempDir dir;
    ClientConfig c = filled_config(dir);
    const std::string text = c.to_text();
    EXPECT_EQ(c.to_text(), text);  // building the text has no side effect
    EXPECT_NE(text.find("\nnoise_gate_threshold=1e-05\n"), std::string::npos);
    EXPECT_NE(text.find("\nsidebar_width=1.23457e+06\n"), std::string::npos);
    EXPECT_NE(text.find("\nuserpos_bob=-0.5,0.25\n"), std::string::npos);
    EXPECT_NE(text.find("\nstream_audio_bob=1,0.5\n"), std::string::npos);
    // Pins the layout of the history: the count first, then each entry followed directly by its
    // companions, all with the entry's index. Companions that hold nothing are left out, so b has
    // a single line.
    EXPECT_NE(text.find("\nserver_history_count=2\nserver_history_0=a.example:7771\nserver_history_name_0=Alpha\n"
                        "server_history_fp_0=" + FP_A + "\nserver_history_last_0=1700000000\nserver_history_fav_0=1\n"
                        "server_history_favorder_0=2\nserver_history_1=b.example:7770\n"),
              std::string::npos);
    ASSERT_TRUE(c.save());
    EXPECT_EQ(read_file(c.settings_path), text);

    // A fresh record, so everything in the second file must have come through the first one. The
    // path is changed only after loading, which keeps the first file as it was.
    ClientConfig again = config_in(dir);
    ASSERT_TRUE(again.load());
    again.settings_path = dir.file("second.ini");
    ASSERT_TRUE(again.save());
    EXPECT_EQ(read_file(dir.file("second.ini")), text);
    EXPECT_EQ(again.server_history[0].fingerprint, FP_A);
    EXPECT_EQ(again.nickname.at("bob"), "Bobby Tables");
}

// The two halves belong together: replacing a file means writing a second one beside it first, and
// that one must be gone when save() returns.
TEST(SettingsFile, SaveReplacesTheFileAndLeavesNoTemporaryFiles) {
    TempDir dir;
    ClientConfig c = filled_config(dir);
    write_file(c.settings_path, "old settings\n");
    // A reader that opened the old file before the save still sees the old content: the file was
    // replaced, not rewritten in place.
    std::ifstream reader(c.settings_path);
    // Nothing has been read through the reader yet, so the line it returns below is fetched after
    // the save. On POSIX an open file keeps its content when another file is renamed over its
    // name. Truncating and rewriting it would show the new text instead.
    ASSERT_TRUE(c.save());
    std::string old_line;
    std::getline(reader, old_line);
    EXPECT_EQ(old_line, "old settings");
    EXPECT_EQ(read_file(c.settings_path), c.to_text());
    // Counts everything in the folder. The settings file alone makes 1, so a leftover of any name
    // is noticed.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// The steps between lowering and restoring the limit hold no gtest checks other than the one on
// setrlimit, since a failed ASSERT would leave the process with the limit or the capture still in
// force.
TEST(SettingsFile, InterruptedSaveLeavesTheOldFileIntact) {
    TempDir dir;
    ClientConfig c = filled_config(dir);
    const std::string old_text = "server_host=old.example\nusername=kept\n" + std::string(200, '#') + "\n";
    write_file(c.settings_path, old_text);

    // The kernel refuses to grow any file past 1 KiB: the write of the new text (several KiB) fails part
    // way, as with a full disk. The old file and the captured error line stay below the limit.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
    // an error (EFBIG) instead, and save() gets the chance to handle it.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, because a process without privileges
    // could not raise it again afterwards.
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    // Checks the premise of the test: the text is more than twice the limit, so the write is
    // certain to fail. If the text ever became short enough to fit, the save would succeed and the
    // test would prove nothing.
    ASSERT_GT(c.to_text().size(), 2048u);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    // The result is only stored here and checked after the limit, the signal handler and standard
    // error are back, so that a failure message is not itself caught or cut short.
    const bool saved_ok = c.save();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(saved_ok);
    EXPECT_NE(err.find("[Config] Failed to save settings to " + c.settings_path), std::string::npos);
    // The failure happened before the old file was touched, so its content is byte for byte what
    // was written above.
    EXPECT_EQ(read_file(c.settings_path), old_text);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "the temporary file was left behind";

    // The next save succeeds.
    EXPECT_TRUE(c.save());
    // Shows that the failed attempt left nothing behind, in the record or in the folder, that
    // blocks a later save.
    EXPECT_EQ(read_file(c.settings_path), c.to_text());
}

// save() does not create missing folders. It returns false and names the failure on standard
// error, as it does when the write itself fails.
TEST(SettingsFile, SaveIntoAMissingFolderFails) {
    TempDir dir;
    ClientConfig c = config_in(dir);
    c.settings_path = dir.file("no/such/folder/vyn_settings.ini");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.save());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Config] Failed to save settings to"), std::string::npos);
}

// ---- pinned server key ----

TEST(PinnedFingerprint, RememberedKeyIsThePinAndHintsOnlyFillTheGap) {
    // An entry is found by host and port together, and the first match decides. Its key, if valid,
    // is the pin whatever the hint says. Without one a valid hint is the pin, and otherwise the
    // result is empty. A conflict exists only when both keys are valid and differ.
    ClientConfig c;
    ServerHistoryEntry pinned;
    pinned.host = "a.example";
    pinned.port = 7770;
    pinned.fingerprint = FP_A;
    ServerHistoryEntry other_port = pinned;
    other_port.port = 7771;
    other_port.fingerprint = FP_B;
    ServerHistoryEntry unpinned;
    // The port is left at the default 7770, which is what the rows for this host ask for.
    unpinned.host = "u.example";
    unpinned.fingerprint = "not-a-fingerprint";
    ServerHistoryEntry unpinned_later = unpinned;  // the first match decides
    unpinned_later.fingerprint = FP_B;
    c.server_history = {pinned, other_port, unpinned, unpinned_later};

    // Gives a hint that differs from the remembered key in its letters only. The pin returned for
    // it is still the upper-case text from the history.
    std::string lower_a = FP_A;
    for (char& ch : lower_a) ch = static_cast<char>(std::tolower(ch));

    struct Case {
        const char* host;
        uint16_t port;
        std::string hint;
        std::string pin;
        bool conflict;
    };
    const std::vector<Case> cases = {
        {"a.example", 7770, "", FP_A, false},
        {"a.example", 7770, "ABCD", FP_A, false},        // a malformed hint falls back to the history
        {"a.example", 7770, FP_A, FP_A, false},
        {"a.example", 7770, lower_a, FP_A, false},       // the same key in lower case is no conflict
        {"a.example", 7770, FP_B, FP_A, true},           // a different hint does not replace the pin
        {"a.example", 7771, "", FP_B, false},            // same host, other port: its own entry
        {"a.example", 7772, "", "", false},              // no entry for that port
        {"A.EXAMPLE", 7770, "", "", false},              // hosts compare byte for byte
        {"u.example", 7770, "", "", false},              // first match has no valid key: no pin
        {"u.example", 7770, FP_B, FP_B, false},          // ... then a valid hint is the pin
        {"new.example", 7770, FP_B, FP_B, false},
        {"new.example", 7770, "", "", false},
    };
    for (const Case& tc : cases) {
        // pinned_fingerprint() warns on standard error when it sets a differing hint aside. The
        // capture ends before fingerprint_conflicts() is called, so the text belongs to the first
        // call alone.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.pinned_fingerprint(tc.host, tc.port, tc.hint), tc.pin) << tc.host << ":" << tc.port << " " << tc.hint;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.fingerprint_conflicts(tc.host, tc.port, tc.hint), tc.conflict) << tc.host << " " << tc.hint;
        // The warning and fingerprint_conflicts() must agree in every row: a hint that is passed
        // over because of the pin is reported, and the other rows stay quiet.
        EXPECT_EQ(err.find("differs from the remembered server key") != std::string::npos, tc.conflict) << err;
    }
}

// ---- links ----

TEST(ConnectLink, Parsing) {
    // The fields after "present" are compared only when a result is expected. Rows for refused
    // links fill them with empty values.
    struct Case {
        const char* text;
        bool present;
        const char* host;
        uint16_t port;
        const char* name;
        const char* fp;
    };
    // The name is everything between the first '/' after the address and the '?', taken as it
    // stands: "%20" is not decoded and "a/b" keeps its slash. The key is what follows "fp=" in the
    // query up to the next '&'. The text is searched, not split into parameters, so "?qfp=XY&z"
    // gives "XY". Its form is not checked here: "ABCD" passes through and is judged by the caller.
    const std::vector<Case> cases = {
        {"zenth://192.0.2.10:8000/My%20Server?x=1&fp=ABCD", true, "192.0.2.10", 8000, "My%20Server", "ABCD"},
        {"zenth://192.0.2.10", true, "192.0.2.10", 7770, "", ""},
        {"zenth://192.0.2.10/", true, "192.0.2.10", 7770, "", ""},
        {"zenth://192.0.2.10/a/b", true, "192.0.2.10", 7770, "a/b", ""},
        {"zenth://h:1/n?fp=" "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF", true, "h", 1, "n",
         "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF"},
        {"zenth://h:65535?qfp=XY&z", true, "h", 65535, "", "XY"},
        {"zenth://h?fp=", true, "h", 7770, "", ""},
        {"zenth://h?other=1", true, "h", 7770, "", ""},
        {"zenth://h/name?fp=A/B?C", true, "h", 7770, "name", "A/B?C"},
        {"  \tzenth://h:9000\r\n", true, "h", 9000, "", ""},
        {"192.0.2.10:8000", true, "192.0.2.10", 8000, "", ""},  // the scheme may be left out
        {"ZENTH://h:9000", false, "", 0, "", ""},  // the scheme is case-sensitive; "ZENTH:" has no port
        {"zenth://[::1]:9000", true, "[::1]", 9000, "", ""},
        // Ports outside 1..65535, or not a number, are refused instead of falling back to the default.
        {"zenth://192.0.2.10:0", false, "", 0, "", ""},
        {"zenth://192.0.2.10:70000", false, "", 0, "", ""},
        {"zenth://h:80x", false, "", 0, "", ""},
        {"zenth://h:", false, "", 0, "", ""},
        {"zenth://:8000", false, "", 0, "", ""},
        {"zenth:///name", false, "", 0, "", ""},
        {"zenth://", false, "", 0, "", ""},
        {" \t\r\n", false, "", 0, "", ""},
        {"", false, "", 0, "", ""},
    };
    for (const Case& tc : cases) {
        // Refused links may print a message. It is captured to keep the test output readable and
        // is not compared.
        testing::internal::CaptureStderr();
        auto info = parse_connect_url(tc.text);
        testing::internal::GetCapturedStderr();
        // An ASSERT, so that a row expecting a result does not go on to read an empty optional.
        ASSERT_EQ(info.has_value(), tc.present) << tc.text;
        if (!info) continue;
        EXPECT_EQ(info->host, tc.host) << tc.text;
        EXPECT_EQ(info->port, tc.port) << tc.text;
        EXPECT_EQ(info->server_name, tc.name) << tc.text;
        EXPECT_EQ(info->fingerprint, tc.fp) << tc.text;
        EXPECT_EQ(info->description, "");
        EXPECT_EQ(info->created_at, "");
    }
}

// The link names a server and the key to pin for it; the name is the server's own text (a probe's
// answer is not even authenticated), so it must not be able to add or change the key. (The plain
// forms are read back by the settings footer's and the server browser's tests.)
TEST(ConnectLink, AServerNameCannotAddAKeyToTheLink) {
    // The name contains what would be a complete query if it were copied unchanged.
    // format_connect_url() leaves out the '?', and without it the parser takes "fp=..." as more of
    // the name.
    const std::string name = "Home?fp=" + FP_B + "&";
    EXPECT_EQ(format_connect_url("h.example", 7771, name, ""), "zenth://h.example:7771/Homefp=" + FP_B + "&");
    // Both cases matter. With no key the link must read back with none, not with FP_B. With FP_A,
    // that key must be the one found although FP_B comes earlier in the text.
    for (const std::string& fingerprint : {std::string(), FP_A}) {
        const auto info = parse_connect_url(format_connect_url("h.example", 7771, name, fingerprint));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->fingerprint, fingerprint);
        EXPECT_EQ(info->server_name, "Homefp=" + FP_B + "&");
    }
}

// A copied link is one line whatever the server calls itself: control bytes (line breaks, ESC, DEL,
// and the C1 controls in UTF-8) are left out of the name, and what remains reads back as the name.
TEST(ConnectLink, AServerNameGoesInAsOneLineWithoutControlBytes) {
    // in_link is both what must stand in the link and what parsing must return, since the parser
    // does not decode the name.
    struct Case {
        std::string name;
        std::string in_link;
    };
    // The string with a NUL needs its length, or it would end after "A". Some literals are split
    // because a hex escape takes every hex digit that follows: "\x9b2J" would be read as one
    // escape. The last row guards the UTF-8 handling: the dash is E2 80 94, whose last two bytes
    // look like C1 controls. Only the pairs C2 80 to C2 9F are controls, so dropping single bytes
    // from 80 to 9F would break ordinary text.
    const Case cases[] = {
        {"Home\nrm -rf ~", "Homerm -rf ~"},
        {"Home\r\n\tTwo", "HomeTwo"},
        {std::string("A\0B", 3), "AB"},
        {"\x1b]0;title\x07Name\x7f", "]0;titleName"},
        {"\xc2\x9d" "0;title\xc2\x9cName\xc2\x9b" "2J", "0;titleName2J"},  // OSC, ST and CSI as C1 controls
        {"Caf\xC3\xA9 \xE2\x80\x94 ok", "Caf\xC3\xA9 \xE2\x80\x94 ok"},
    };
    for (const Case& c : cases) {
        const std::string link = format_connect_url("h.example", 7771, c.name, FP_A);
        EXPECT_EQ(link, "zenth://h.example:7771/" + c.in_link + "?fp=" + FP_A) << c.in_link;
        const auto info = parse_connect_url(link);
        ASSERT_TRUE(info.has_value()) << c.in_link;
        EXPECT_EQ(info->server_name, c.in_link);
        EXPECT_EQ(info->fingerprint, FP_A);
    }
}

// Parsing trims blanks, tabs and line ends around the link and changes nothing else. Control bytes
// are left out of the name when a link is written, not when one is read.
TEST(ConnectLink, ControlCharactersOtherThanBlanksAreKept) {
    auto info = parse_connect_url("zenth://h\x01");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->host, "h\x01");
}

// ---- connection files ----

TEST(ConnectionFile, Parsing) {
    // The expected values are filled by position: name, host, port, fingerprint, description,
    // creation time. They are not looked at when the file is expected to be refused.
    struct Case {
        const char* name;
        std::string text;
        bool present;
        ConnectionInfo expected;
    };
    // A missing port line means 7770, but a port line that is present and bad, even an empty one,
    // refuses the whole file. A host is required, and "host=" alone does not count as one.
    // Repeated keys replace each other even with an empty value, so "server_name=n" followed by
    // "server_name=" gives no name. Unlike in the settings file, a '\r' at the line end is removed
    // here, and blanks around a value are kept in both.
    const std::vector<Case> cases = {
        {"written form",
         "# Vyn Server Connection\nserver_name=Home\nhost=10.0.0.5\nport=8000\nfingerprint=" + FP_A +
             "\ndescription=Our server\ncreated_at=2026-01-01 10:00\n",
         true, {"Home", "10.0.0.5", 8000, FP_A, "Our server", "2026-01-01 10:00"}},
        {"any order, no port", "created_at=x\nhost=h\n", true, {"", "h", 7770, "", "", "x"}},
        {"empty host then host", "host=\nhost=x\n", true, {"", "x", 7770, "", "", ""}},
        {"last value wins", "host=a\nhost=b\nserver_name=n\nserver_name=\n", true, {"", "b", 7770, "", "", ""}},
        {"value keeps '=' and blanks", "host= h=1 \n", true, {"", " h=1 ", 7770, "", "", ""}},
        {"Windows line ends", "host=h\r\nport=9000\r\nserver_name=N\r\n", true, {"N", "h", 9000, "", "", ""}},
        {"unknown keys and junk", "color=blue\njunk\n#host=c\nhost=h\n", true, {"", "h", 7770, "", "", ""}},
        {"comments only", "# Vyn Server Connection\n# host=x\n", false, {}},
        {"empty host only", "host=\nport=9000\n", false, {}},
        {"empty file", "", false, {}},
        {"port out of range", "host=h\nport=70000\n", false, {}},
        {"port zero", "host=h\nport=0\n", false, {}},
        {"port not a number", "host=h\nport=abc\n", false, {}},
        {"empty port", "host=h\nport=\n", false, {}},
    };
    for (const Case& tc : cases) {
        TempDir dir;
        write_file(dir.file("s.vyn"), tc.text);
        testing::internal::CaptureStderr();
        auto info = parse_connection_file(dir.file("s.vyn"));
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(info.has_value(), tc.present) << tc.name;
        if (!info) continue;
        EXPECT_EQ(info->server_name, tc.expected.server_name) << tc.name;
        EXPECT_EQ(info->host, tc.expected.host) << tc.name;
        EXPECT_EQ(info->port, tc.expected.port) << tc.name;
        EXPECT_EQ(info->fingerprint, tc.expected.fingerprint) << tc.name;
        EXPECT_EQ(info->description, tc.expected.description) << tc.name;
        EXPECT_EQ(info->created_at, tc.expected.created_at) << tc.name;
    }
    // A file that cannot be opened gives the same empty result as one that cannot be used, so the
    // caller handles one kind of failure.
    EXPECT_FALSE(parse_connection_file("/nonexistent/x.vyn"));
}

// The description is empty, and its line is left out of the text altogether. Reading the text back
// gives an empty description again, so writing it once more yields the same bytes.
TEST(ConnectionFile, WrittenFormReadsBack) {
    TempDir dir;
    ConnectionInfo info{"Home", "h.example", 8000, FP_A, "", "today"};
    const std::string text = format_connection_file(info);
    EXPECT_EQ(text, "# Vyn Server Connection\nserver_name=Home\nhost=h.example\nport=8000\nfingerprint=" + FP_A +
                        "\ncreated_at=today\n");
    write_file(dir.file("a.vyn"), text);
    auto back = parse_connection_file(dir.file("a.vyn"));
    ASSERT_TRUE(back);
    EXPECT_EQ(format_connection_file(*back), text);
}

// A name or description carrying line breaks stays one value: no key of the server's choosing starts.
TEST(ConnectionFile, ServerTextWithLineBreaksStaysOneValue) {
    TempDir dir;
    // The length 16 counts the embedded NUL and the 'x' after it: 3 for "two", 2 for the line
    // break, 9 for "host=evil", then 2. Without it the string would end at the NUL.
    ConnectionInfo info{"Home\nfingerprint=" + FP_B, "h.example", 8000, FP_A, std::string("two\r\nhost=evil\0x", 16),
                        "today"};
    const std::string text = format_connection_file(info);
    write_file(dir.file("a.vyn"), text);
    auto back = parse_connection_file(dir.file("a.vyn"));
    ASSERT_TRUE(back);
    // The line break is dropped, not turned into a blank, so both parts run together. Had it
    // stayed, the second part would be a fingerprint line of its own.
    EXPECT_EQ(back->server_name, "Homefingerprint=" + FP_B);
    EXPECT_EQ(back->fingerprint, FP_A);
    // The description is written after the host, and the last value of a key wins. A line break
    // kept in the description would therefore have replaced this host with "evil".
    EXPECT_EQ(back->host, "h.example");
    EXPECT_EQ(back->description, "twohost=evilx");
}

// ---- command line ----

struct Args {
    // Builds an argument vector like the one main() receives. argv points into the strings held in
    // values, so the object must outlive the call that uses it, and values must not change
    // afterwards.
    std::vector<std::string> values;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> v) : values(std::move(v)) {
        // The program name goes in before the pointers are taken. Inserting moves the strings, and
        // a short string keeps its characters inside itself, so earlier pointers would be left
        // dangling.
        values.insert(values.begin(), "vyn_client");
        for (auto& s : values) argv.push_back(s.data());
        // Ends the vector with a null pointer as the C standard requires for argv. argc() counts
        // only the strings, so this entry is not included there.
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(values.size()); }
};

struct CommandLineOutcome {
    ClientConfig config;
    CommandLineResult result;
    std::string out, err;
};

// The base is taken by value, changed by the call and returned, so the caller's record stays as it
// was. The default record has read no settings file, which keeps these tests independent of the
// folder they run in. A base with a history lets a test check conflicts with remembered keys.
CommandLineOutcome run_command_line(const std::vector<std::string>& args, ClientConfig base = ClientConfig()) {
    Args a(args);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CommandLineResult r = apply_command_line(base, a.argc(), a.argv.data());
    // Both captures must be ended here: gtest aborts when a stream is captured while an earlier
    // capture of it is still open.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {base, r, out, err};
}

TEST(CommandLine, HostPortAndLinks) {
    // out and err are fragments to be found in the output, which lets a row name only the part
    // that matters.
    struct Case {
        std::vector<std::string> args;
        const char* host;
        uint16_t port;
        bool auto_connect;
        const char* name;
        const char* fp;
        const char* out;
        const char* err;
    };
    const std::string fp_link = "zenth://l.example:9100/Lounge?fp=" + FP_A;
    // Arguments apply from left to right. A link sets host, port, name and key together, so a
    // second link clears the key of the first, while "--host y" after a link changes the host
    // alone and keeps port 9100 and the key. A link that cannot be parsed changes nothing and does
    // not turn on auto_connect. One whose key is malformed still connects, with the key left
    // empty.
    const std::vector<Case> cases = {
        {{}, "127.0.0.1", 7770, false, "", "", "", ""},
        {{"--host", "x.example", "--port", "9000"}, "x.example", 9000, false, "", "", "", ""},
        {{"--port", "9000", "--port", "9001"}, "127.0.0.1", 9001, false, "", "", "", ""},
        {{"--port", "70000"}, "127.0.0.1", 7770, false, "", "", "", "[Config] Ignoring --port 70000"},
        {{"--port", "0"}, "127.0.0.1", 7770, false, "", "", "", "[Config] Ignoring --port 0"},
        {{"--port", "abc"}, "127.0.0.1", 7770, false, "", "", "", "[Config] Ignoring --port abc"},
        {{"--host"}, "127.0.0.1", 7770, false, "", "", "", "[Config] Ignoring --host: no value follows it\n"},
        {{"--port", "9000", "--host"}, "127.0.0.1", 9000, false, "", "", "", "[Config] Ignoring --host: no value follows it\n"},
        {{"--prot", "9000"}, "127.0.0.1", 7770, false, "", "", "", "[Config] Ignoring unknown option --prot\n"},
        {{fp_link}, "l.example", 9100, true, "Lounge", FP_A.c_str(), "[Config] zenth:// URL connect: l.example:9100", ""},
        {{"zenth://h:9200"}, "h", 9200, true, "", "", "[Config] zenth:// URL connect: h:9200", ""},
        {{"zenth://:9200"}, "127.0.0.1", 7770, false, "", "", "", "[Config] Failed to parse zenth:// URL: zenth://:9200"},
        {{"zenth://h:99999"}, "127.0.0.1", 7770, false, "", "", "", "[Config] Failed to parse zenth:// URL"},
        // A later link names its server completely: the earlier link's key is not expected from it.
        {{fp_link, "zenth://other:9300"}, "other", 9300, true, "", "", "", ""},
        {{fp_link, "--host", "y"}, "y", 9100, true, "Lounge", FP_A.c_str(), "", ""},
        {{"zenth://h?fp=XYZ"}, "h", 7770, true, "", "", "", "[Config] Ignoring malformed server fingerprint"},
    };
    for (const Case& tc : cases) {
        std::string label;
        for (auto& a : tc.args) label += a + " ";
        CommandLineOutcome o = run_command_line(tc.args);
        EXPECT_EQ(o.result, CommandLineResult::Continue) << label;
        EXPECT_EQ(o.config.server_host, tc.host) << label;
        EXPECT_EQ(o.config.server_port, tc.port) << label;
        EXPECT_EQ(o.config.auto_connect, tc.auto_connect) << label;
        EXPECT_EQ(o.config.connect_server_name, tc.name) << label;
        EXPECT_EQ(o.config.connect_fingerprint, tc.fp) << label;
        EXPECT_NE(o.out.find(tc.out), std::string::npos) << label << o.out;
        EXPECT_NE(o.err.find(tc.err), std::string::npos) << label << o.err;
        // An empty fragment is found in any text, so the check above proves nothing for such rows.
        // This one makes them strict: nothing at all may be printed on standard error.
        if (std::string(tc.err).empty()) {
            EXPECT_EQ(o.err, "") << label;
        }
    }
}

// Every argument the client does not take is named on standard error (which reaches the starting
// terminal), one line each and in order, and the arguments around it still count.
TEST(CommandLine, UnknownOptionsStrayArgumentsAndMissingValuesAreNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* host;
        uint16_t port;
        std::string err;
    };
    // An unknown option does not take the next argument as its value, so "--prot 7771" is reported
    // twice, and 7771 does not become the port. Options are matched by their exact spelling:
    // "-help" and "-H" are not help. The texts are compared in full, so order and number of the
    // messages count.
    const Case cases[] = {
        {{"--bogus"}, "127.0.0.1", 7770, "[Config] Ignoring unknown option --bogus\n"},
        {{"--prot", "7771", "--host", "h.example"}, "h.example", 7770,
         "[Config] Ignoring unknown option --prot\n[Config] Ignoring unknown argument 7771\n"},
        {{"-help", "-H", "--verbose", "stray", "--port", "7772"}, "127.0.0.1", 7772,
         "[Config] Ignoring unknown option -help\n[Config] Ignoring unknown option -H\n"
         "[Config] Ignoring unknown option --verbose\n[Config] Ignoring unknown argument stray\n"},
        {{"--host", "h.example", "--port"}, "h.example", 7770, "[Config] Ignoring --port: no value follows it\n"},
        {{"--connect"}, "127.0.0.1", 7770, "[Config] Ignoring --connect: no value follows it\n"},
        // An option's value is its value, even when it looks like an option itself.
        {{"--host", "--bogus"}, "--bogus", 7770, ""},
        {{""}, "127.0.0.1", 7770, "[Config] Ignoring unknown argument \n"},
    };
    for (const Case& c : cases) {
        std::string label;
        for (auto& a : c.args) label += a + " ";
        const CommandLineOutcome o = run_command_line(c.args);
        EXPECT_EQ(o.result, CommandLineResult::Continue) << label;
        EXPECT_EQ(o.config.server_host, c.host) << label;
        EXPECT_EQ(o.config.server_port, c.port) << label;
        EXPECT_FALSE(o.config.auto_connect) << label;
        EXPECT_EQ(o.err, c.err) << label;
        EXPECT_EQ(o.out, "") << label;
    }
}

TEST(CommandLine, ConnectionFileGivesServerAndHonoursItsFingerprint) {
    TempDir dir;
    write_file(dir.file("s.vyn"), "host=f.example\nport=9400\nserver_name=Files\nfingerprint=" + FP_B + "\n");
    write_file(dir.file("bad.vyn"), "host=f.example\nport=123456\n");
    write_file(dir.file("nohost.vyn"), "# Vyn Server Connection\n");

    CommandLineOutcome ok = run_command_line({"--connect", dir.file("s.vyn")});
    EXPECT_EQ(ok.config.server_host, "f.example");
    EXPECT_EQ(ok.config.server_port, 9400);
    EXPECT_TRUE(ok.config.auto_connect);
    EXPECT_EQ(ok.config.connect_server_name, "Files");
    EXPECT_EQ(ok.config.connect_fingerprint, FP_B);
    EXPECT_NE(ok.out.find("[Config] Loaded connection file: f.example:9400\n"), std::string::npos);

    // The three ways to fail are a port out of range, a file without a host and a file that does
    // not exist. They share one message, and the host given earlier must survive each of them.
    for (const char* name : {"bad.vyn", "nohost.vyn", "missing.vyn"}) {
        CommandLineOutcome bad = run_command_line({"--host", "kept", "--connect", dir.file(name), "--port", "9500"});
        EXPECT_EQ(bad.config.server_host, "kept") << name;
        EXPECT_EQ(bad.config.server_port, 9500) << name;  // arguments after a bad file still count
        EXPECT_FALSE(bad.config.auto_connect) << name;
        EXPECT_NE(bad.err.find("[Config] Failed to parse connection file: " + dir.file(name) + "\n"), std::string::npos)
            << name;
    }

    // A file whose key differs from the one remembered for that server is reported, and the
    // remembered key stays the pin.
    ClientConfig base;
    ServerHistoryEntry e;
    e.host = "f.example";
    e.port = 9400;
    e.fingerprint = FP_A;
    // The history has to be in the record before the arguments are applied, because the comparison
    // with the remembered key is made while the connection file is taken in.
    base.server_history = {e};
    CommandLineOutcome clash = run_command_line({"--connect", dir.file("s.vyn")}, base);
    EXPECT_NE(clash.err.find("differs from the key remembered for f.example:9400"), std::string::npos) << clash.err;
    testing::internal::CaptureStderr();
    // The file's key is still passed as the hint, and the remembered FP_A is returned all the
    // same. The call is captured because it prints a warning of its own.
    EXPECT_EQ(clash.config.pinned_fingerprint("f.example", 9400, clash.config.connect_fingerprint), FP_A);
    testing::internal::GetCapturedStderr();
}

// "-h" in the middle ends the reading of arguments and is reported through the result, so this
// function can be tested without ending the process. The output is compared in full: a new option
// needs its line here.
TEST(CommandLine, HelpPrintsTheUsage) {
    CommandLineOutcome o = run_command_line({"--host", "x", "-h", "--port", "9000"});
    EXPECT_EQ(o.result, CommandLineResult::HelpShown);
    EXPECT_EQ(o.out, std::string("Vyn Client v") + VYN_VERSION + "\n" +
                         "Usage: vyn_client [options] [zenth://...]\n"
                         "  --host <address>      Server address (default: 127.0.0.1)\n"
                         "  --port <port>         Server port (default: 7770)\n"
                         "  --connect <file.vyn>  Load connection details from file\n"
                         "  zenth://host:port[/name][?fp=<fingerprint>]  Connect via URL scheme\n");
    EXPECT_EQ(run_command_line({"--help"}).result, CommandLineResult::HelpShown);
}

TEST(CommandLineDeathTest, HelpEndsTheProgramWithExitCodeZeroAndWritesNothing) {
    // In this style gtest runs the test program again for each death test instead of only forking,
    // which avoids trouble with threads that already exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    // The statement runs in a child process, so its change of folder does not reach this one. The
    // exit codes tell the outcomes apart: 0 is the help option ending the program inside the
    // constructor, 2 means the constructor returned, and 3 means the folder could not be entered.
    // The empty pattern accepts any text on standard error.
    for (const char* option : {"-h", "--help"}) {
        EXPECT_EXIT(
            {
                if (::chdir(dir.path().c_str()) != 0) std::_Exit(3);
                Args a({"--port", "9000", option});
                ClientConfig c(a.argc(), a.argv.data());
                std::_Exit(2);  // not reached when the option ends the program
            },
            testing::ExitedWithCode(0), "")
            << option;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file(SETTINGS_FILE_NAME)));
}

TEST(CommandLine, ConstructorReadsTheSettingsFileBeforeTheArguments) {
    TempDir dir;
    write_file(dir.file(SETTINGS_FILE_NAME), "server_host=from.file\nserver_port=9600\nusername=u\n");
    // The constructor looks for the settings file in the current folder, so the test has to move
    // there. The folder belongs to the whole process and is put back before the checks, since
    // later tests use it and this one is deleted at the end.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Args a({"--host", "from.args"});
    testing::internal::CaptureStdout();
    ClientConfig c(a.argc(), a.argv.data());
    testing::internal::GetCapturedStdout();
    std::filesystem::current_path(cwd);
    // The host stands in both places and the argument wins, because it is applied last. The port
    // and the user name appear only in the file and must come through unchanged.
    EXPECT_EQ(c.server_host, "from.args");
    EXPECT_EQ(c.server_port, 9600);
    EXPECT_EQ(c.username, "u");
}

// The same rule serves the settings file, links, connection files and --port in the tests above: a
// bad port is refused, not cut to fit.
TEST(Port, OnlyWholeNumbersFromOneTo65535) {
    struct Case {
        const char* text;
        int port;  // -1: refused
    };
    // The large values are those that would look valid after being cut: 4294967297 is 2^32 + 1 and
    // would become 1 in 32 bits, and 65536 would become 0 in 16 bits. Blanks and '\r' around the
    // number are trimmed, but not inside it. Leading zeros do not make it octal: "007770" is 7770.
    // Signs are refused, even '+'.
    for (const Case& tc : std::vector<Case>{{"1", 1}, {"65535", 65535}, {" 8000\r", 8000}, {"007770", 7770},
                                            {"0", -1}, {"65536", -1}, {"4294967297", -1}, {"-1", -1},
                                            {"+80", -1}, {"80x", -1}, {"8 0", -1}, {"", -1}, {" ", -1}}) {
        // -1 lies outside the range of a port, so one int can stand for both the value and a
        // refusal in the comparison.
        auto p = parse_port(tc.text);
        EXPECT_EQ(p ? static_cast<int>(*p) : -1, tc.port) << "'" << tc.text << "'";
    }
}

}  // namespace
}  // namespace zenth::client
