// Settings keys made from user names: a name from the server holding a line break, carriage return
// or NUL must never write a line of its own into the settings file. The written file is read back by
// an independent reader (a short Python script) and by the client itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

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
    // The session still has them.
    EXPECT_EQ(config.nickname.at(hostile[0]), "nick");
}

}  // namespace
}  // namespace zenth::client
