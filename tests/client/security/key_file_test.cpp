// Per-account file names, their migration, and the sealed key files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/security/account_files.hpp"
#include "client/security/key_file.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/crypto/keys.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/hex.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

namespace fs = std::filesystem;
using zenth::test::read_file;
using zenth::test::write_file;

// Key passwords are the login-proof text: sha256_hex of the typed password.
const std::string kPassword = sha256_hex("correct horse");
// A second valid proof text that differs from kPassword. It serves as the wrong password, as
// another account's password and as the new password after a change.
const std::string kOtherPassword = sha256_hex("battery staple");

// Counts generator calls. SetUp sets it back to 0, so a test that ends with 0 has shown that its
// pairs came from files and not from a fresh key pair.
int g_generated = 0;
// Passed as the generator argument of load_or_create and load_or_generate, so a silent replacement
// of an existing key shows up in g_generated.
KeyPair counting_x25519() {
    ++g_generated;
    return generate_x25519_key_pair();
}
// Returns an empty pair, the sign of a failed generation. It still counts the call, so a test can
// see that the generator was tried.
KeyPair failing_generator() {
    ++g_generated;
    return {};
}

// Drops the spaces that to_hex puts in its output, because the result is passed to the Python
// script as one argument and compared with what the script prints.
std::string hex_of(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (char c : zenth::test::to_hex(bytes))
        if (c != ' ') out += c;
    return out;
}

// Builds a recognisable pair with two 32-byte halves. Seed 1 gives private bytes 1 to 32 and
// public bytes 0xEF down to 0xD0. The halves do not belong together mathematically, so the pair
// suits storage tests only.
KeyPair fixed_pair(uint8_t seed) {
    KeyPair pair;
    for (int i = 0; i < 32; ++i) {
        pair.private_key.push_back(static_cast<uint8_t>(seed + i));
        pair.public_key.push_back(static_cast<uint8_t>(0xF0 - seed - i));
    }
    return pair;
}

// Each test runs inside its own data folder, as the client does (per-account names are relative).
class KeyFiles : public ::testing::Test {
protected:
    // The old working directory must be read before the change, since TearDown needs it to go
    // back.
    void SetUp() override {
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        g_generated = 0;
    }
    // Leaves the data folder before dir_ is destroyed with the fixture, so the process does not
    // stay in a folder that is being removed.
    void TearDown() override { fs::current_path(old_cwd_); }

    // Looks at the entry itself and does not follow links, so a dangling symlink counts as
    // existing. A missing name gives false instead of an exception, because the error goes to ec.
    static bool exists(const std::string& name) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(name, ec));
    }
    static size_t size_of(const std::string& name) { return read_file(name).size(); }

    zenth::test::TempDir dir_;
    fs::path old_cwd_;
};

// ---- names ----

TEST(AccountFileNames, SanitisingTable) {
    // Six letters over the limit of 64, so both rows that use it must end as exactly 64 letters.
    const std::string letters70(70, 'q');
    struct Case {
        std::string in, out;
    } cases[] = {
        {"owl", "owl"},
        {"night owl.", "night_owl."},
        {"../etc", "_etc"},
        {"...", ""},
        {"::1", "__1"},
        {"\xC3\xA9", "__"},           // é: both UTF-8 bytes
        {"a\tb\n/c@d", "a_b__c_d"},  // control bytes, "/" and "@"
        {"..a.b", "a.b"},             // only leading dots go
        {letters70, std::string(64, 'q')},
        {"..." + letters70, std::string(64, 'q')},  // cut after the dots are removed
        {std::string("a\0b", 3), "a_b"},
    };
    // The input is printed on failure, since the rows share this one line.
    for (const auto& c : cases) EXPECT_EQ(sanitize_file_part(c.in), c.out) << c.in;
}

TEST(AccountFileNames, BaseKeepsCleanNamesAndHashesChangedOnes) {
    // A name that needs no change keeps the plain form user@host_port with no hash behind it.
    EXPECT_EQ(account_file_base("owl", "h1", 7770), "owl@h1_7770");
    EXPECT_EQ(account_file_base("Owl-2.x", "chat.example.org", 0), "Owl-2.x@chat.example.org_0");
    // An empty result means that there is no separate unhashed name, because the normal base
    // already has no hash.
    EXPECT_EQ(unhashed_file_base("owl", "h1", 7770), "");

    // The hash is part of the names on disk; these values were computed independently and must never
    // change (SHA-256 of "vyn-account-files-1\n<len>:<user>\n<len>:<host>\n<port>", first 12 digits).
    EXPECT_EQ(account_file_base("night owl.", "h1", 7770), "night_owl.@h1_7770+615e880cf76c");
    // The same text without the "+" part. Migration looks for older files under this name.
    EXPECT_EQ(unhashed_file_base("night owl.", "h1", 7770), "night_owl.@h1_7770");
    // An empty user name becomes "user". That counts as a change, so the hash is added and keeps
    // this account apart from one really called "user".
    EXPECT_EQ(account_file_base("", "h", 1), "user@h_1+1f30bd75557a");
    EXPECT_EQ(unhashed_file_base("", "h", 1), "user@h_1");

    // rfind with position 0 is a prefix test. Only the readable part up to "+" is checked here, as
    // the exact digits are pinned above.
    EXPECT_EQ(account_file_base("owl", "::1", 7770).rfind("owl@__1_7770+", 0), 0u);
    EXPECT_EQ(account_file_base("", "", 7770).rfind("user@_7770+", 0), 0u);
    EXPECT_EQ(account_file_base("../etc", "h", 1).rfind("_etc@h_1+", 0), 0u);
}

// Accounts whose names sanitise to the same text never share files.
TEST(AccountFileNames, DistinctAccountsNeverShareABase) {
    // Both names have 65 letters and are cut to the same 64, so only the hash can tell them apart.
    // The table also holds the 64-letter name itself, which needs no cut.
    const std::string long_a = std::string(64, 'q') + "a", long_b = std::string(64, 'q') + "b";
    // The rows form groups that sanitise alike, such as "night owl", "night/owl" and "night_owl",
    // or "::1" and "__1". Others move the border between user and host, as "owl@h" on "1" does
    // against "owl" on "h".
    struct Account {
        std::string user, host;
        uint16_t port;
    } accounts[] = {
        {"night owl", "h", 1}, {"night_owl", "h", 1}, {"night/owl", "h", 1}, {"night@owl", "h", 1},
        {"", "h", 1},          {"user", "h", 1},      {"...", "h", 1},       {".user", "h", 1},
        {"owl", "::1", 1},     {"owl", "__1", 1},     {"owl", "[::1]", 1},   {"owl", "h", 2},
        {"owl", "h", 1},       {long_a, "h", 1},      {long_b, "h", 1},      {std::string(64, 'q'), "h", 1},
        {"\xC3\xA9", "h", 1},  {"__", "h", 1},        {"\xC3\xA8", "h", 1},  {"owl", "h_1", 1},
        {"owl@h", "1", 1},     {"owl", "", 1},        {"", "", 1},
    };
    std::set<std::string> seen;
    for (const auto& a : accounts) {
        std::string base = account_file_base(a.user, a.host, a.port);
        // insert reports false in its second member when the base is already in the set, which
        // means that two accounts would share files.
        EXPECT_TRUE(seen.insert(base).second) << "shared base " << base << " for user '" << a.user << "'";
        // Every base stays one plain file name part.
        EXPECT_EQ(base.find('/'), std::string::npos);
        // A leading dot would make the file hidden or, with further dots, a path step.
        EXPECT_NE(base[0], '.');
        // A second call must give the same text, or the client would not find its own files at the
        // next start.
        EXPECT_EQ(account_file_base(a.user, a.host, a.port), base);
    }
}

// The legacy base is the bare user name without host or port. An empty result tells the caller
// that there are no legacy files to look for.
TEST(AccountFileNames, LegacyBaseOnlyForNamesThatNeedNoChange) {
    EXPECT_EQ(legacy_file_base("owl"), "owl");
    EXPECT_EQ(legacy_file_base("night owl."), "");
    EXPECT_EQ(legacy_file_base(".owl"), "");
    EXPECT_EQ(legacy_file_base(""), "");
    // 65 letters would be cut to 64, which is a change, so there is no legacy name.
    EXPECT_EQ(legacy_file_base(std::string(65, 'q')), "");
}

// ---- migration ----

TEST_F(KeyFiles, MigrateFileMovesOnlyOntoAFreeName) {
    // The target is free in this first step, so the move succeeds and takes the content along.
    write_file("old.key", "old");
    EXPECT_TRUE(KeyStore::migrate_file("old.key", "new.key"));
    EXPECT_FALSE(exists("old.key"));
    EXPECT_EQ(read_file("new.key"), "old");

    // The old name is filled again with different content, so the checks below can tell which of
    // the two files survived.
    write_file("old.key", "second");
    EXPECT_FALSE(KeyStore::migrate_file("old.key", "new.key"));  // never replaces
    EXPECT_EQ(read_file("old.key"), "second");
    EXPECT_EQ(read_file("new.key"), "old");

    // A check that follows links would call this name free, and the rename would then replace the
    // link.
    fs::create_symlink("nowhere", "dangling.key");  // an entry, even though it points nowhere
    EXPECT_FALSE(KeyStore::migrate_file("old.key", "dangling.key"));
    EXPECT_EQ(read_file("old.key"), "second");

    EXPECT_FALSE(KeyStore::migrate_file("missing.key", "other.key"));
    // An empty source name is refused like a missing file, and neither call may leave an entry at
    // the target.
    EXPECT_FALSE(KeyStore::migrate_file("", "other.key"));
    EXPECT_FALSE(exists("other.key"));
}

TEST_F(KeyFiles, LegacyNamesMoveToTheAccountBase) {
    // save adds ".key" to the base, so this writes owl.key under the oldest naming.
    KeyStore::save("owl", fixed_pair(1), kPassword);
    write_file("owl_dm_history.db", "db");
    write_file("owl_dm_history.db-wal", "wal");
    write_file("owl_signing_keys.txt", "book");  // never named after the user alone: stays

    auto moves = migrate_account_files("owl", "h", 1, kPassword);
    // The three moves are the key file, the database and its -wal file. The signing book is not
    // among them.
    EXPECT_EQ(moves.size(), 3u);
    EXPECT_FALSE(exists("owl.key"));
    EXPECT_EQ(read_file("owl@h_1_dm_history.db"), "db");
    EXPECT_EQ(read_file("owl@h_1_dm_history.db-wal"), "wal");
    EXPECT_TRUE(exists("owl_signing_keys.txt"));
    // Loading under the new base must open the moved file. Created would mean that the old
    // identity was lost and replaced.
    KeyFileResult loaded = KeyStore::load_or_create("owl@h_1", kPassword, counting_x25519);
    EXPECT_EQ(loaded.outcome, KeyFileOutcome::Loaded);
    EXPECT_EQ(loaded.pair, fixed_pair(1));

    // A second account of the same user on another server finds nothing left to take; when both the
    // old and the new name exist, both stay.
    write_file("owl.key", "other");
    // Both new names are taken by now, so the call below must report no moves and leave the
    // content on both sides as it is.
    write_file("owl_dm_history.db", "other db");
    EXPECT_TRUE(migrate_account_files("owl", "h", 1, kPassword).empty());
    EXPECT_EQ(read_file("owl.key"), "other");
    EXPECT_EQ(read_file("owl@h_1_dm_history.db"), "db");
}

// A database never moves next to another one, nor without its side files.
TEST_F(KeyFiles, HistoryDatabaseMovesWithItsSideFilesOrNotAtAll) {
    // The source set is complete, but one target name, the journal, is already taken. The
    // database's own target is still free, so a check of that name alone would let the move go
    // ahead.
    write_file("owl_dm_history.db", "db");
    write_file("owl_dm_history.db-journal", "journal");
    write_file("owl@h_1_dm_history.db-journal", "stale journal");
    // SQLite finds a journal by the database's name, so a database moved next to the stale journal
    // could have foreign pages rolled into it. One taken side name therefore stops the whole set.
    EXPECT_TRUE(migrate_account_files("owl", "h", 1, kPassword).empty());
    EXPECT_EQ(read_file("owl_dm_history.db"), "db");
    EXPECT_FALSE(exists("owl@h_1_dm_history.db"));
}

TEST_F(KeyFiles, UnhashedNamesMoveOnlyWhenTheKeyFileProvesTheAccount) {
    // The unhashed base is ambiguous: "night owl" sanitises to it, and for "night_owl" it is the
    // normal base. The name alone cannot say whose files these are.
    const std::string old_base = unhashed_file_base("night owl", "h", 1);  // also the base of "night_owl"
    const std::string base = account_file_base("night owl", "h", 1);
    // The rest of the test means something only if the two accounts really meet at this name, so a
    // failure here ends it.
    ASSERT_EQ(old_base, "night_owl@h_1");
    ASSERT_EQ(account_file_base("night_owl", "h", 1), old_base);

    // Files of "night_owl" (another password): "night owl" must not take them.
    ASSERT_TRUE(KeyStore::save(old_base, fixed_pair(2), kOtherPassword));
    write_file(old_base + "_dm_history.db", "theirs");
    // The key file at the old base is sealed under kOtherPassword and does not open with
    // kPassword, so nothing may move, the database included.
    EXPECT_TRUE(migrate_account_files("night owl", "h", 1, kPassword).empty());
    // The other account must still find its key file in place and readable.
    EXPECT_TRUE(KeyStore::opens_with(old_base, kOtherPassword));
    // Nor when nothing proves anything (no password).
    EXPECT_TRUE(migrate_account_files("night owl", "h", 1, "").empty());

    // Files written for "night owl" by a version without the hash: all of them move.
    ASSERT_TRUE(KeyStore::save(old_base, fixed_pair(3), kPassword));
    // The signing pair has its own key file, with ".sign" placed before the ".key" that save adds.
    ASSERT_TRUE(KeyStore::save(old_base + ".sign", fixed_pair(4), kPassword));
    for (const char* suffix : {"_signing_keys.txt", "_dm_keys.txt", "_channel_members.txt"})
        write_file(old_base + suffix, suffix);
    auto moves = migrate_account_files("night owl", "h", 1, kPassword);
    // Six files move: the two key files, the three text files and the database that was written
    // earlier in this test.
    EXPECT_EQ(moves.size(), 6u);
    // The pairs must arrive under the hashed base unchanged. load_or_generate would hide a missing
    // file by making a new pair, which is why g_generated is checked below.
    EXPECT_EQ(KeyStore::load_or_generate(base, kPassword, counting_x25519), fixed_pair(3));
    EXPECT_EQ(KeyStore::load_or_generate(base + ".sign", kPassword, counting_x25519), fixed_pair(4));
    EXPECT_EQ(read_file(base + "_dm_keys.txt"), "_dm_keys.txt");
    // The proof is the key file alone. Once it opens, the database goes along whatever it
    // contains.
    EXPECT_EQ(read_file(base + "_dm_history.db"), "theirs");
    EXPECT_EQ(g_generated, 0);
    for (const char* suffix : {".key", ".sign.key", "_signing_keys.txt", "_dm_history.db"})
        EXPECT_FALSE(exists(old_base + suffix)) << suffix;
}

// ---- key files ----

TEST_F(KeyFiles, CreateThenReopenWithTheRightPasswordOnly) {
    // No file exists yet, so the generator runs once and the new pair is written before it is
    // returned.
    KeyFileResult created = KeyStore::load_or_create("owl@h_1", kPassword, counting_x25519);
    ASSERT_EQ(created.outcome, KeyFileOutcome::Created);
    EXPECT_EQ(created.message, "");
    ASSERT_EQ(created.pair.public_key.size(), 32u);
    ASSERT_EQ(created.pair.private_key.size(), 32u);
    EXPECT_EQ(g_generated, 1);

    const std::string file = read_file("owl@h_1.key");
    // The parts add up: 4 bytes of marker, 16 of salt, 12 of nonce, 64 for the two keys and 16 for
    // the AES-GCM tag make 112.
    ASSERT_EQ(file.size(), 112u);
    EXPECT_EQ(file.substr(0, 4), "ZK01");
    // The private key never appears in clear.
    std::string priv(created.pair.private_key.begin(), created.pair.private_key.end());
    EXPECT_EQ(file.find(priv), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat("owl@h_1.key", &st), 0);
    // The mask leaves only the permission bits. The owner may read and write, and nobody else has
    // access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The write goes through a temporary name, and none of it may remain after success.
    EXPECT_FALSE(exists("owl@h_1.key.tmp"));

    KeyFileResult again = KeyStore::load_or_create("owl@h_1", kPassword, counting_x25519);
    EXPECT_EQ(again.outcome, KeyFileOutcome::Loaded);
    EXPECT_EQ(again.pair, created.pair);

    // A wrong password and an empty one must both be refused without a new pair. Replacing the
    // file here would destroy an identity because of a typing error.
    for (const std::string& wrong : {kOtherPassword, std::string()}) {
        KeyFileResult refused = KeyStore::load_or_create("owl@h_1", wrong, counting_x25519);
        EXPECT_EQ(refused.outcome, KeyFileOutcome::WrongPassword);
        EXPECT_TRUE(refused.pair.empty());
        // The quoted name in the message tells the user which file is meant.
        EXPECT_NE(refused.message.find("\"owl@h_1.key\""), std::string::npos) << refused.message;
        EXPECT_EQ(read_file("owl@h_1.key"), file);  // untouched
    }
    // Still 1 from the creation above, so neither the reload nor the two refusals called the
    // generator.
    EXPECT_EQ(g_generated, 1);
}

TEST_F(KeyFiles, EverySaveDrawsNewSaltAndNonce) {
    // The same pair and password go into both files, so a difference between them can come only
    // from fresh random values.
    const KeyPair pair = fixed_pair(9);
    ASSERT_TRUE(KeyStore::save("a", pair, kPassword));
    ASSERT_TRUE(KeyStore::save("b", pair, kPassword));
    const std::string a = read_file("a.key"), b = read_file("b.key");
    // Bytes 4 to 19 hold the salt, right after the marker.
    EXPECT_NE(a.substr(4, 16), b.substr(4, 16));
    // Bytes 20 to 31 hold the nonce. AES-GCM loses its protection when a nonce repeats under one
    // key.
    EXPECT_NE(a.substr(20, 12), b.substr(20, 12));
    EXPECT_EQ(KeyStore::load_or_generate("a", kPassword, counting_x25519), pair);
    EXPECT_EQ(KeyStore::load_or_generate("b", kPassword, counting_x25519), pair);

    // One public byte is missing, so the pair has 32 and 31 bytes. save must refuse it before it
    // creates a file.
    KeyPair half = pair;
    half.public_key.pop_back();
    EXPECT_FALSE(KeyStore::save("c", half, kPassword));
    EXPECT_FALSE(exists("c.key"));
}

TEST_F(KeyFiles, UnusableFilesAreSetAsideAndReported) {
    // The lengths 111 and 113 lie on both sides of the valid 112. The "ZK02" row has the right
    // length, 4 + 108, so only its marker can give it away.
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"truncated", std::string(111, 'x')},
        {"grown", "ZK01" + std::string(109, 'x')},
        {"empty", ""},
        {"no marker", "ZK02" + std::string(108, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty folder, so the files set aside by earlier cases cannot
        // influence the name chosen now.
        fs::remove_all("owl");
        fs::create_directory("owl");
        write_file("owl/a.key", c.content);
        KeyFileResult result = KeyStore::load_or_create("owl/a", kPassword, counting_x25519);
        EXPECT_EQ(result.outcome, KeyFileOutcome::Replaced);
        ASSERT_FALSE(result.pair.empty());
        ASSERT_FALSE(result.set_aside.empty());
        // The old file stays in its own folder and keeps its name in front of the ".bad-" part.
        EXPECT_EQ(result.set_aside.rfind("owl/a.key.bad-", 0), 0u) << result.set_aside;
        EXPECT_EQ(read_file(result.set_aside), c.content);  // the old bytes are kept
        // The quotes are part of the search, so the message has to give the bare file name and not
        // the path with the folder.
        EXPECT_NE(result.message.find("\"a.key\""), std::string::npos) << result.message;
        EXPECT_NE(result.message.find(fs::path(result.set_aside).filename().string()), std::string::npos);
        // A sealed file of full length has taken the place of the unusable one.
        EXPECT_EQ(size_of("owl/a.key"), 112u);
    }
    EXPECT_TRUE(KeyStore::opens_with("owl/a", kPassword));

    // A second bad file in the same second gets its own name.
    write_file("owl/a.key", "bad again");
    KeyFileResult second = KeyStore::load_or_create("owl/a", kPassword, counting_x25519);
    EXPECT_EQ(second.outcome, KeyFileOutcome::Replaced);
    EXPECT_EQ(read_file(second.set_aside), "bad again");
    // The three entries are the file set aside by the last case, the one set aside just now and
    // the current a.key. A lost bad file or a leftover temporary file would change the count.
    EXPECT_EQ(std::distance(fs::directory_iterator("owl"), fs::directory_iterator{}), 3);

    // Something that cannot be read as a file (here a folder) is moved aside the same way.
    fs::create_directory("b.key");
    KeyFileResult folder = KeyStore::load_or_create("b", kPassword, counting_x25519);
    EXPECT_EQ(folder.outcome, KeyFileOutcome::Replaced);
    // The folder is renamed as a whole and not deleted, which also frees the name for the new key
    // file.
    EXPECT_TRUE(fs::is_directory(folder.set_aside));
    EXPECT_EQ(size_of("b.key"), 112u);
}

TEST_F(KeyFiles, LegacyClearFileIsSealedOnFirstRead) {
    const KeyPair pair = fixed_pair(5);
    // The clear format is 64 bytes with no marker: the private half first, then the public half.
    std::string clear(pair.private_key.begin(), pair.private_key.end());
    clear.append(pair.public_key.begin(), pair.public_key.end());
    write_file("owl.key", clear);

    // Without a password it is read but stays as it is: nothing is sealed under an empty password.
    KeyFileResult no_password = KeyStore::load_or_create("owl", "", counting_x25519);
    EXPECT_EQ(no_password.pair, pair);
    // The pair is usable, but the user must be told that the file is still unsealed.
    EXPECT_FALSE(no_password.message.empty());
    EXPECT_EQ(read_file("owl.key"), clear);

    KeyFileResult upgraded = KeyStore::load_or_create("owl", kPassword, counting_x25519);
    EXPECT_EQ(upgraded.outcome, KeyFileOutcome::Upgraded);
    EXPECT_EQ(upgraded.pair, pair);
    // The file grew from 64 clear bytes to the sealed 112, under the same name.
    EXPECT_EQ(size_of("owl.key"), 112u);
    EXPECT_TRUE(KeyStore::opens_with("owl", kPassword));
    EXPECT_EQ(g_generated, 0);
}

TEST_F(KeyFiles, NothingIsEverSealedUnderAnEmptyPassword) {
    EXPECT_FALSE(KeyStore::save("owl", fixed_pair(1), ""));
    EXPECT_FALSE(exists("owl.key"));

    // With neither a file nor a password there is nothing to read and nothing to seal with, so no
    // pair is handed out.
    KeyFileResult result = KeyStore::load_or_create("owl", "", counting_x25519);
    EXPECT_EQ(result.outcome, KeyFileOutcome::NoPassword);
    EXPECT_TRUE(result.pair.empty());
    EXPECT_FALSE(result.message.empty());
    EXPECT_FALSE(exists("owl.key"));

    ASSERT_TRUE(KeyStore::save("owl", fixed_pair(1), kPassword));
    // The empty last argument is the new password. The reseal must fail and leave the file under
    // the old one, as the check with kPassword shows.
    KeySaveResult reseal = reseal_key_files_after_password_change("owl", fixed_pair(1), {}, "");
    EXPECT_FALSE(reseal.ok);
    EXPECT_FALSE(reseal.message.empty());
    EXPECT_TRUE(KeyStore::opens_with("owl", kPassword));
}

TEST_F(KeyFiles, GeneratorFailureWritesNothing) {
    KeyFileResult result = KeyStore::load_or_create("owl", kPassword, failing_generator);
    EXPECT_EQ(result.outcome, KeyFileOutcome::Failed);
    EXPECT_TRUE(result.pair.empty());
    EXPECT_FALSE(exists("owl.key"));
    // Exactly one call: the generator was tried and not repeated after its failure.
    EXPECT_EQ(g_generated, 1);
}

// A new pair that cannot be stored is not handed out: it would be published and lost at the next login.
TEST_F(KeyFiles, UnsavableNewPairIsNotUsed) {
    fs::create_directory("owl.key.tmp");  // the temporary file cannot be created
    KeyFileResult result = KeyStore::load_or_create("owl", kPassword, counting_x25519);
    EXPECT_EQ(result.outcome, KeyFileOutcome::Failed);
    EXPECT_TRUE(result.pair.empty());
    // The text must name saving as the cause, since the generator itself worked.
    EXPECT_NE(result.message.find("could not be saved"), std::string::npos) << result.message;
    EXPECT_FALSE(exists("owl.key"));
}

TEST_F(KeyFiles, ResealAfterConfirmedPasswordChange) {
    const KeyPair identity = fixed_pair(1), signing = fixed_pair(2);
    ASSERT_TRUE(KeyStore::save("owl@h_1", identity, kPassword));
    ASSERT_TRUE(KeyStore::save("owl@h_1.sign", signing, kPassword));

    // Seals both pairs again from memory, so the old password is not needed.
    KeySaveResult done = reseal_key_files_after_password_change("owl@h_1", identity, signing, kOtherPassword);
    EXPECT_TRUE(done.ok);
    EXPECT_EQ(done.message, "");
    EXPECT_EQ(KeyStore::load_or_generate("owl@h_1", kOtherPassword, counting_x25519), identity);
    EXPECT_EQ(KeyStore::load_or_generate("owl@h_1.sign", kOtherPassword, counting_x25519), signing);
    // The new file has replaced the old one, and the former password no longer opens it.
    EXPECT_FALSE(KeyStore::opens_with("owl@h_1", kPassword));

    // No signing pair loaded: its file is left alone. A failed write keeps the old password's file.
    ASSERT_TRUE(KeyStore::save("owl@h_1.sign", signing, kPassword));
    // A folder at the temporary name blocks the write, so the failure comes before the real file
    // is touched.
    fs::create_directory("owl@h_1.key.tmp");
    const std::string before = read_file("owl@h_1.key");
    // The file is under kOtherPassword by now, so this is a change back to kPassword. The empty
    // pair stands for a signing key that was not loaded.
    KeySaveResult failed = reseal_key_files_after_password_change("owl@h_1", identity, {}, kPassword);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.message.find("\"owl@h_1.key\""), std::string::npos) << failed.message;
    EXPECT_EQ(read_file("owl@h_1.key"), before);
    EXPECT_TRUE(KeyStore::opens_with("owl@h_1", kOtherPassword));
    EXPECT_TRUE(KeyStore::opens_with("owl@h_1.sign", kPassword));
    EXPECT_EQ(g_generated, 0);
}

// ---- independent check of the format ----

class KeyFilesPython : public KeyFiles {
protected:
    // The base SetUp runs first, so the data folder is entered in either case and TearDown can
    // restore the old one even when the test is skipped.
    void SetUp() override {
        KeyFiles::SetUp();
        if (std::system("python3 -c 'from cryptography.hazmat.primitives.ciphers.aead import AESGCM' "
                        ">/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3 with the cryptography package (python3-cryptography) is not installed";
    }
    // Runs the script through the shell in the test's folder, so relative names reach the same
    // files. Error output is merged in, which lets a test search for an exception name. Arguments
    // are not quoted here, so the caller must quote an empty one itself.
    static std::string run(const std::string& args) {
        return zenth::test::command_output("python3 " VYN_SOURCE_DIR "/tests/client/security/zk01.py " + args + " 2>&1");
    }
};

TEST_F(KeyFilesPython, PythonOpensOurFileAndWeOpenTheirs) {
    KeyFileResult ours = KeyStore::load_or_create("owl", kPassword, counting_x25519);
    ASSERT_EQ(ours.outcome, KeyFileOutcome::Created);
    // The script decrypts on its own and prints the private and public halves in hex with one
    // space between them.
    EXPECT_EQ(run("open owl.key " + kPassword), hex_of(ours.pair.private_key) + " " + hex_of(ours.pair.public_key));
    // With a wrong password the derived key differs and the GCM tag does not match, which the
    // Python library reports as InvalidTag.
    EXPECT_NE(run("open owl.key " + kOtherPassword).find("InvalidTag"), std::string::npos);

    // The other direction: the script seals a known pair, prints nothing on success, and the
    // client must load it.
    const KeyPair pair = fixed_pair(7);
    EXPECT_EQ(run("seal theirs.key " + kPassword + " " + hex_of(pair.private_key) + " " + hex_of(pair.public_key)),
              "");
    KeyFileResult read = KeyStore::load_or_create("theirs", kPassword, counting_x25519);
    EXPECT_EQ(read.outcome, KeyFileOutcome::Loaded);
    EXPECT_EQ(read.pair, pair);
}

// A file that older versions sealed under the empty password opens and is sealed again under the
// session's password; with the empty password it is read once more but no second attempt is made.
TEST_F(KeyFilesPython, FileSealedUnderTheEmptyPasswordMovesUnderTheSessionPassword) {
    const KeyPair pair = fixed_pair(8);
    // KeyStore::save refuses an empty password, so only the script can produce such a file. The
    // two quotes keep the empty argument alive in the shell.
    ASSERT_EQ(run("seal owl.key '' " + hex_of(pair.private_key) + " " + hex_of(pair.public_key)), "");

    // Loaded and not Upgraded, because without a session password there is nothing better to seal
    // the file under.
    KeyFileResult read_only = KeyStore::load_or_create("owl", "", counting_x25519);
    EXPECT_EQ(read_only.outcome, KeyFileOutcome::Loaded);
    EXPECT_EQ(read_only.pair, pair);

    // kPassword does not open the file, the empty password does, and the pair is then sealed under
    // kPassword.
    KeyFileResult upgraded = KeyStore::load_or_create("owl", kPassword, counting_x25519);
    EXPECT_EQ(upgraded.outcome, KeyFileOutcome::Upgraded);
    EXPECT_EQ(upgraded.pair, pair);
    EXPECT_EQ(run("open owl.key " + kPassword), hex_of(pair.private_key) + " " + hex_of(pair.public_key));
    EXPECT_NE(run("open owl.key ''").find("InvalidTag"), std::string::npos);
    // After the upgrade the empty password is simply wrong, so the earlier way in is closed.
    EXPECT_EQ(KeyStore::load_or_create("owl", "", counting_x25519).outcome, KeyFileOutcome::WrongPassword);
    EXPECT_EQ(g_generated, 0);
}

}  // namespace
}  // namespace zenth::client
