// Settings keys and values that carry outside text: a user or server name holding a line break,
// carriage return or NUL must never write a line of its own into the settings file, and a name in a
// key must never name another key. The written file is read back by an independent reader (a short
// Python script) and by the client itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

std::set<std::string> keys_read_by_python(const std::string& path) {
    const std::string cmd = "python3 " VYN_SOURCE_DIR "/tests/client/app/settings_reader.py '" + path + "' 2>&1";
    std::set<std::string> keys;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, p)) {
            std::string key = line;
            while (!key.empty() && key.back() == '\n') key.pop_back();
            keys.insert(key);
        }
        pclose(p);
    }
    return keys;
}

// The lines of the written file that begin with `prefix`, in file order.
std::vector<std::string> lines_starting_with(const std::string& path, const std::string& prefix) {
    std::vector<std::string> found;
    const std::string text = zenth::test::read_file(path);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        if (text.compare(begin, prefix.size(), prefix) == 0) found.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return found;
}

TEST(UserKeysInSettings, NamesWithLineBreaksStayInMemoryOnly) {
    zenth::test::TempDir dir;
    ClientConfig config;
    config.settings_path = dir.file("vyn_settings.ini");
    const std::string hostile[] = {"x\nsaved_password_encrypted=y", "x\rserver_host=evil.example",
                                   std::string("x\0server_port=1", 15)};
    for (const std::string& name : hostile) {
        config.nickname[name] = "nick";
        config.uservol[name] = 0.5f;
        config.usersndvol[name] = 0.5f;
        config.userpos[name] = {0.5f, 0.5f};
    }
    config.nickname["bob"] = "Bobby";
    config.uservol["bob"] = 0.25f;
    ASSERT_TRUE(config.save());

    const std::set<std::string> keys = keys_read_by_python(config.settings_path);
    ASSERT_FALSE(keys.empty()) << "python3 could not read the file";
    EXPECT_TRUE(keys.count("'nickname_bob'"));
    EXPECT_TRUE(keys.count("'uservol_bob'"));
    for (const std::string& k : keys) {
        EXPECT_EQ(k.find("saved_password"), std::string::npos) << k;
        EXPECT_EQ(k.find("\\r"), std::string::npos) << k;
        EXPECT_EQ(k.find("\\x00"), std::string::npos) << k;
        EXPECT_NE(k, "'y'");
    }
    EXPECT_EQ(keys.count("'server_host'"), 1u) << "the real key, once";
    EXPECT_EQ(keys.count("'server_port'"), 1u);
    // Our own reader sees the same: the real host and port, no stored password, only bob's entries.
    ClientConfig back;
    back.settings_path = config.settings_path;
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.server_host, config.server_host);
    EXPECT_EQ(back.server_port, config.server_port);
    EXPECT_TRUE(back.saved_password.empty());
    EXPECT_EQ(back.nickname.size(), 1u);
    EXPECT_EQ(back.uservol.size(), 1u);
    EXPECT_TRUE(back.usersndvol.empty());
    EXPECT_TRUE(back.userpos.empty());
    // The file has no line of the left-out entries, whatever their bytes were turned into.
    for (const char* key : {"nickname_x", "uservol_x", "usersndvol_x", "userpos_x"})
        EXPECT_TRUE(lines_starting_with(config.settings_path, key).empty()) << key;
}

// Every string the file stores, with a line feed, a carriage return or a NUL inside: the file gets
// the same keys as with the plain value, and each value comes back without those bytes. Values that
// were already valid ('=', '#', blanks, non-ASCII) are written as they are.
TEST(ValuesInSettings, LineBreaksInAnyValueAddNoKey) {
    zenth::test::TempDir dir;
    const std::string nul("\0", 1);
    ClientConfig hostile;
    hostile.settings_path = dir.file("hostile.ini");
    hostile.username = "Evil\nserver_host=203.0.113.9";
    hostile.server_host = "chat.example\rcustom_font_path=/tmp/x.ttf";
    hostile.input_device = "mic" + nul + "\nallow_plaintext=1";
    hostile.output_device = "Speakers = \"front\" #1 \xC3\xA9";  // valid as it is
    hostile.custom_font_path = "/fonts/a.ttf\n\nserver_port=1";
    hostile.quick_react_emoji = "fire\r\n";
    hostile.theme_preset = "file:/t=1.ini\nuse_server_theme=1";
    hostile.recent_emojis = {"smile\nsign_messages=1", "heart"};
    hostile.nickname["bob"] = "Bobby\nnickname_carol=Mallory";
    ServerHistoryEntry e;
    e.host = "h\nserver_history_5=evil:1";
    e.name = "Evil\nserver_host=203.0.113.9";
    e.fingerprint = "AAAA\nserver_history_fp_0=BBBB";
    hostile.server_history = {e};
    ASSERT_TRUE(hostile.save());

    // The same record with those bytes taken out by hand writes the same keys.
    auto strip = [](std::string s) {
        std::erase_if(s, [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
        return s;
    };
    ClientConfig plain = hostile;
    plain.settings_path = dir.file("plain.ini");
    for (std::string* v : {&plain.username, &plain.server_host, &plain.input_device, &plain.custom_font_path,
                           &plain.quick_react_emoji, &plain.theme_preset, &plain.recent_emojis[0],
                           &plain.nickname["bob"], &plain.server_history[0].host, &plain.server_history[0].name,
                           &plain.server_history[0].fingerprint})
        *v = strip(*v);
    ASSERT_TRUE(plain.save());
    const std::set<std::string> keys = keys_read_by_python(hostile.settings_path);
    ASSERT_FALSE(keys.empty()) << "python3 could not read the file";
    EXPECT_EQ(keys, keys_read_by_python(plain.settings_path));
    EXPECT_EQ(zenth::test::read_file(hostile.settings_path), zenth::test::read_file(plain.settings_path));

    ClientConfig back;
    back.settings_path = hostile.settings_path;
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.username, "Evilserver_host=203.0.113.9");
    EXPECT_EQ(back.server_host, "chat.examplecustom_font_path=/tmp/x.ttf");
    EXPECT_EQ(back.input_device, "micallow_plaintext=1");
    EXPECT_EQ(back.output_device, hostile.output_device);
    EXPECT_EQ(back.custom_font_path, "/fonts/a.ttfserver_port=1");
    EXPECT_EQ(back.server_port, hostile.server_port);
    EXPECT_EQ(back.quick_react_emoji, "fire");
    EXPECT_EQ(back.theme_preset, "file:/t=1.iniuse_server_theme=1");
    EXPECT_FALSE(back.use_server_theme);
    EXPECT_FALSE(back.allow_plaintext);
    EXPECT_FALSE(back.sign_messages);
    EXPECT_EQ(back.recent_emojis, (std::vector<std::string>{"smilesign_messages=1", "heart"}));
    EXPECT_EQ(back.nickname, (std::map<std::string, std::string>{{"bob", "Bobbynickname_carol=Mallory"}}));
    ASSERT_EQ(back.server_history.size(), 1u);
    EXPECT_EQ(back.server_history[0].host, "hserver_history_5=evil:1");
    EXPECT_EQ(back.server_history[0].port, 7770);
    EXPECT_EQ(back.server_history[0].name, "Evilserver_host=203.0.113.9");
    EXPECT_EQ(back.server_history[0].fingerprint, "AAAAserver_history_fp_0=BBBB");
    // In the file itself each of those values is one line of its own key, and the text after a line
    // break in a value starts no line.
    EXPECT_EQ(lines_starting_with(hostile.settings_path, "username="),
              std::vector<std::string>{"username=Evilserver_host=203.0.113.9"});
    for (const char* injected : {"server_host=203", "custom_font_path=/tmp", "allow_plaintext=1", "use_server_theme=1",
                                 "sign_messages=1", "nickname_carol=", "server_history_5=", "server_history_fp_0=BBBB"})
        EXPECT_TRUE(lines_starting_with(hostile.settings_path, injected).empty()) << injected;
    EXPECT_EQ(lines_starting_with(hostile.settings_path, "server_port="),
              std::vector<std::string>{"server_port=" + std::to_string(hostile.server_port)});
}

// A name with '=' set into a key would move the reader's split: "uservol_bob=1" + "=" + "0.5" reads as
// bob's volume 1. Such an entry stays in memory only, and bob's own entries keep their values.
TEST(UserKeysInSettings, NamesWithAnEqualsSignCannotSetAnotherUsersEntry) {
    zenth::test::TempDir dir;
    ClientConfig config;
    config.settings_path = dir.file("vyn_settings.ini");
    config.uservol["bob"] = 0.25f;
    config.uservol["bob=1"] = 0.5f;
    config.nickname["bob"] = "Bobby";
    config.nickname["bob=Mallory"] = "x";
    config.stream_audio["bob"] = {false, 0.5f};
    config.stream_audio["bob=1,1"] = {false, 0.25f};
    ASSERT_TRUE(config.save());
    ClientConfig back;
    back.settings_path = config.settings_path;
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.uservol, (std::map<std::string, float>{{"bob", 0.25f}}));
    EXPECT_EQ(back.nickname, (std::map<std::string, std::string>{{"bob", "Bobby"}}));
    ASSERT_EQ(back.stream_audio.size(), 1u);
    EXPECT_FALSE(back.stream_audio.at("bob").muted);
    EXPECT_FLOAT_EQ(back.stream_audio.at("bob").volume, 0.5f);
    // Nor is the left-out entry's key in the file: each of bob's keys has one line, his own.
    EXPECT_EQ(lines_starting_with(config.settings_path, "uservol_bob="), std::vector<std::string>{"uservol_bob=0.25"});
    EXPECT_EQ(lines_starting_with(config.settings_path, "nickname_bob="), std::vector<std::string>{"nickname_bob=Bobby"});
    EXPECT_EQ(lines_starting_with(config.settings_path, "stream_audio_bob=").size(), 1u);
    EXPECT_TRUE(lines_starting_with(config.settings_path, "stream_audio_bob=1").empty());
}

}  // namespace
}  // namespace zenth::client
