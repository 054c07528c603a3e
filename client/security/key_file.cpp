// Key files: sealed key pairs under the account password. Format and rules in key_file.hpp.
#include "client/security/key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "shared/crypto/hashes.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

// The length of this text is also the literal 4 in kBoxOffset and in open_sealed; all three have
// to change together.
constexpr std::string_view kMagic = "ZK01";
constexpr size_t kSaltSize = 16;
constexpr size_t kBoxOffset = 4 + kSaltSize;                       // 20
constexpr size_t kPlainSize = 2 * kKeySize;                        // 64
// Ties the layout to the published size: 20 bytes of magic and salt, 28 of seal overhead and 64 of
// keys make 112. A change to one part alone stops the build.
static_assert(kBoxOffset + kSealOverhead + kPlainSize == kKeyFileSize);

// Overwrites secret bytes before their memory is given back.
void wipe(std::vector<uint8_t>& bytes) {
    // A plain memset just before the memory is freed may be optimised away; explicit_bzero is not.
    // Only size() bytes are covered, so wiping has to come before any shrinking of the vector.
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

// Takes the error as a value because later calls, even a successful close or a print, may change
// errno.
std::string errno_text(int err) { return std::strerror(err); }

std::string file_name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// lstat does not follow links, so a symbolic link counts as an existing entry even when its target
// is gone.
bool entry_exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Flushes a folder so that a rename inside it survives a crash. Failures only lose that guarantee.
void sync_parent_folder(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    // A bare file name has no parent part, and its folder is the current one.
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Renames without ever replacing an existing `to`. Returns 0 or an errno value (EEXIST when `to` exists).
int rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    // These three mean that the kernel or file system does not support the flag. Other errors,
    // EEXIST among them, are real answers and go to the caller.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    // File systems without the no-replace flag: check, then rename (a small race remains there).
    if (entry_exists(to)) return EEXIST;
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    return errno;
}

// Writes the bytes to path + ".tmp" (mode 0600), flushes them to the disk and renames the file over
// path. "" on success, else the reason; the old file is then untouched and the temporary file removed.
std::string write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary file sits in the same folder because rename is atomic only within one file
    // system.
    const std::string tmp = path + ".tmp";
    // O_TRUNC reuses a file left by an interrupted save, and O_NOFOLLOW makes the open fail if a
    // symbolic link has that name.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno_text(errno);
    // A stale temporary file from another user or an old umask may carry wider rights.
    ::fchmod(fd, 0600);
    size_t done = 0;
    std::string error;
    // write may accept fewer bytes than asked, so the loop goes on from `done`; an interrupted
    // call is simply repeated.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno_text(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename. Otherwise a crash could leave the final name
    // on an incomplete file, with the old key already gone.
    if (error.empty() && ::fsync(fd) != 0) error = errno_text(errno);
    // Runs even after an error so the descriptor is not leaked, but the first error is the one
    // reported.
    if (::close(fd) != 0 && error.empty()) error = errno_text(errno);
    if (error.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) error = errno_text(errno);
    if (!error.empty()) {
        ::unlink(tmp.c_str());
        return error;
    }
    sync_parent_folder(path);
    return "";
}

// The 112 file bytes of a pair sealed under the password; empty (with a log line) on failure.
std::vector<uint8_t> seal_key_file(const KeyPair& pair, const std::string& password) {
    // A new salt for every save gives a different sealing key each time, even under an unchanged
    // password.
    std::vector<uint8_t> salt(kSaltSize);
    random_bytes(salt.data(), static_cast<int>(salt.size()));
    std::vector<uint8_t> key = pbkdf2_sha256(password, salt, kKeyFilePbkdf2Iterations, static_cast<int>(kSealKeySize));
    if (key.size() != kSealKeySize) {
        std::fprintf(stderr, "[KeyStore] PBKDF2 failed during save\n");
        wipe(key);
        return {};
    }
    std::vector<uint8_t> plain;
    // Reserving the full size keeps the inserts from reallocating, which would leave a copy of the
    // private key in freed memory that wipe cannot reach.
    plain.reserve(kPlainSize);
    // Private key first, then public: open_sealed splits the 64 bytes in the same order.
    plain.insert(plain.end(), pair.private_key.begin(), pair.private_key.end());
    plain.insert(plain.end(), pair.public_key.begin(), pair.public_key.end());
    std::vector<uint8_t> box = aead_seal(key, plain, "");
    // Both secrets are wiped before the result is checked, so the failure path does not leave them
    // behind.
    wipe(plain);
    wipe(key);
    if (box.size() != kSealOverhead + kPlainSize) {
        std::fprintf(stderr, "[KeyStore] Encryption failed during save\n");
        return {};
    }
    // The finished file holds the magic in bytes 0 to 3, the salt in 4 to 19 and the box in 20 to
    // 111. The salt stays readable because it is needed to derive the key that opens the box.
    std::vector<uint8_t> file(kMagic.begin(), kMagic.end());
    file.insert(file.end(), salt.begin(), salt.end());
    file.insert(file.end(), box.begin(), box.end());
    return file;
}

// Seals and writes; "" on success, else the reason (also logged).
std::string save_pair(const std::string& base, const KeyPair& pair, const std::string& password) {
    // The one gate for all writers here: a file sealed under an empty password could be opened by
    // anybody, so none is written.
    if (password.empty()) {
        std::fprintf(stderr, "[KeyStore] Refusing to seal a key file under an empty password (%s)\n", base.c_str());
        return "there is no password to protect it";
    }
    std::vector<uint8_t> file = seal_key_file(pair, password);
    if (file.empty()) return "it could not be encrypted";
    const std::string path = base + ".key";
    std::string error = write_file_atomically(path, file);
    if (!error.empty()) std::fprintf(stderr, "[KeyStore] Cannot write %s: %s\n", path.c_str(), error.c_str());
    return error;
}

// Missing and Unreadable are kept apart because load_or_create may create a file straight away
// only for the first; for the second it must move the existing entry aside.
enum class ReadKind { Missing, Unreadable, Contents };

struct ReadResult {
    ReadKind kind = ReadKind::Missing;
    std::vector<uint8_t> bytes;  // Contents: the whole file when it is 64 or 112 bytes
    off_t size = 0;              // Contents: the file size
    std::string reason;          // Unreadable: why
};

ReadResult read_key_file(const std::string& path) {
    ReadResult result;
    // Non-blocking so that a FIFO in the file's place cannot hang the user interface.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        // The default kind is Missing, so the untouched result already says it. ENOTDIR means that
        // a part of the path is not a folder, so the file cannot exist either.
        if (err == ENOENT || err == ENOTDIR) return result;
        result.kind = ReadKind::Unreadable;
        result.reason = errno_text(err);
        return result;
    }
    struct stat st{};
    // Examines the opened descriptor, not the path, so the check and the reads below concern the
    // same file even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.kind = ReadKind::Unreadable;
        result.reason = "not a regular file";
        ::close(fd);
        return result;
    }
    result.kind = ReadKind::Contents;
    result.size = st.st_size;
    // Files of any other size are not read: `bytes` stays empty, and load_or_create uses `size` to
    // tell the user what it found.
    if (st.st_size == static_cast<off_t>(kKeyFileSize) || st.st_size == static_cast<off_t>(kLegacyKeyFileSize)) {
        // One byte more than expected shows a file that grew since the size was taken.
        result.bytes.resize(static_cast<size_t>(st.st_size) + 1);
        size_t done = 0;
        while (done < result.bytes.size()) {
            ssize_t n = ::read(fd, result.bytes.data() + done, result.bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result.kind = ReadKind::Unreadable;
                result.reason = errno_text(errno);
                break;
            }
            // End of file. An unchanged file of 112 bytes stops here with the spare byte unused.
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        // Trims to what was really read. For a file of 112 bytes the buffer holds 113: unchanged
        // gives 112, grown gives 113 and cut short gives less, and the last two then fail the size
        // checks of the callers.
        result.bytes.resize(done);
        result.size = static_cast<off_t>(done);
    }
    ::close(fd);
    return result;
}

// A failed derivation says nothing about the password, so it has its own value and is not reported
// as a wrong one.
enum class OpenResult { Opened, DerivationFailed, NotOpened };

// Opens a 112-byte sealed file (magic already checked) with the password.
OpenResult open_sealed(const std::vector<uint8_t>& file, const std::string& password, KeyPair& pair) {
    // The fixed offsets need a file of full size; callers make sure of it through is_sealed_file
    // or the checks in load_or_create.
    std::vector<uint8_t> salt(file.begin() + 4, file.begin() + kBoxOffset);
    std::vector<uint8_t> box(file.begin() + kBoxOffset, file.end());
    std::vector<uint8_t> key = pbkdf2_sha256(password, salt, kKeyFilePbkdf2Iterations, static_cast<int>(kSealKeySize));
    if (key.size() != kSealKeySize) {
        wipe(key);
        return OpenResult::DerivationFailed;
    }
    std::vector<uint8_t> plain = aead_open(key, box, "");
    wipe(key);
    // A wrong password and a damaged box look alike here: neither yields the 64 bytes of plain
    // text.
    if (plain.size() != kPlainSize) {
        wipe(plain);
        return OpenResult::NotOpened;
    }
    // The pair is written only on success, so load_or_create can pass the same one to a second
    // attempt.
    pair.private_key.assign(plain.begin(), plain.begin() + kKeySize);
    pair.public_key.assign(plain.begin() + kKeySize, plain.end());
    wipe(plain);
    return OpenResult::Opened;
}

bool is_sealed_file(const ReadResult& read) {
    // The size is compared first, which guarantees memcmp four bytes to read. A file of 64 bytes
    // is never taken for a sealed one, whatever it starts with.
    return read.kind == ReadKind::Contents && read.bytes.size() == kKeyFileSize &&
           std::memcmp(read.bytes.data(), kMagic.data(), kMagic.size()) == 0;
}

// "YYYYMMDD-HHMMSS" in UTC.
std::string utc_stamp() {
    // now_ms counts milliseconds, while time_t on this platform counts seconds.
    std::time_t seconds = static_cast<std::time_t>(now_ms() / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

// Moves a bad key file to path + ".bad-<stamp>" (with "-2", "-3"... when taken). Returns the new name,
// or "" with the reason in `error`.
std::string set_aside(const std::string& path, std::string& error) {
    // Files set aside within the same second share this stem; the number added below tells them
    // apart.
    const std::string stem = path + ".bad-" + utc_stamp();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string target = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        // Never replaces its target, so a file set aside earlier is kept.
        int err = rename_no_replace(path, target);
        if (err == 0) {
            sync_parent_folder(path);
            return target;
        }
        // Only a taken name is worth another attempt; other errors would come back for every name.
        if (err != EEXIST) {
            error = errno_text(err);
            return "";
        }
    }
    error = "no free name to move it to";
    return "";
}

// Messages to the user show the quoted file name without its folders; the log lines use longer
// paths.
std::string shown_name(const std::string& path) { return std::string("\"") + file_name_of(path) + "\""; }

// Makes a new pair and saves it. `preface` is the user message about a file set aside, if any.
KeyFileResult create_pair(const std::string& base, const std::string& password, KeyPair (*generate)(),
                          KeyFileOutcome success, KeyFileResult result, const std::string& preface) {
    const std::string path = base + ".key";
    // Checked before generating, since save_pair would refuse the pair anyway. `result` came in by
    // value and is returned from every branch, so a set_aside name filled in by the caller
    // survives failure too.
    if (password.empty()) {
        std::fprintf(stderr, "[KeyStore] No password to protect a new key pair for %s\n", base.c_str());
        result.outcome = KeyFileOutcome::NoPassword;
        result.message = preface + "No password is available to protect a new key file " + shown_name(path) +
                         ", so none was created; log in with your password to create it.";
        return result;
    }
    // Without a generator the pair is empty and ends in the size check below as a failure.
    KeyPair pair = generate ? generate() : KeyPair{};
    if (pair.public_key.size() != kKeySize || pair.private_key.size() != kKeySize) {
        std::fprintf(stderr, "[KeyStore] Failed to generate key pair\n");
        result.outcome = KeyFileOutcome::Failed;
        result.message = preface + "A new key for " + shown_name(path) + " could not be generated.";
        return result;
    }
    std::string error = save_pair(base, pair, password);
    if (!error.empty()) {
        // Publishing a key that the next login cannot read again would strand everything sealed to it.
        wipe(pair.private_key);
        result.outcome = KeyFileOutcome::Failed;
        result.message = preface + "A new key could not be saved to " + shown_name(path) + " (" + error +
                         "), so none is used in this session.";
        return result;
    }
    std::printf("[KeyStore] Generated new key pair for %s\n", base.c_str());
    // The pair is handed over only once it is on disk; on the failure paths result.pair stays
    // empty.
    result.pair = std::move(pair);
    result.outcome = success;
    // A plain first creation has no preface and leaves the message empty, so there is nothing to
    // tell the user.
    if (!preface.empty()) result.message = preface + "A new key was created in its place.";
    return result;
}

}  // namespace

bool KeyStore::save(const std::string& base, const KeyPair& pair, const std::string& password) {
    // seal_key_file joins the keys without length marks, so any other size would make the file
    // impossible to split again.
    if (pair.private_key.size() != kKeySize || pair.public_key.size() != kKeySize) return false;
    return save_pair(base, pair, password).empty();
}

bool KeyStore::opens_with(const std::string& base, const std::string& password) {
    ReadResult read = read_key_file(base + ".key");
    // False also for a missing file and for one in the unencrypted 64-byte form, not only for a
    // wrong password.
    if (!is_sealed_file(read)) return false;
    KeyPair pair;
    bool opened = open_sealed(read.bytes, password, pair) == OpenResult::Opened;
    // Only the answer is wanted, so the opened private key is erased before returning.
    wipe(pair.private_key);
    return opened;
}

KeyFileResult KeyStore::load_or_create(const std::string& base, const std::string& password, KeyPair (*generate)()) {
    const std::string path = base + ".key";
    KeyFileResult result;
    ReadResult read = read_key_file(path);

    if (read.kind == ReadKind::Missing)
        return create_pair(base, password, generate, KeyFileOutcome::Created, result, "");

    // Stays empty for a usable file; any text here sends the file down the path that moves it
    // aside.
    std::string problem;
    if (read.kind == ReadKind::Unreadable) {
        problem = read.reason;
    } else if (read.bytes.size() == kKeyFileSize && !is_sealed_file(read)) {
        problem = "it is not a key file";
    } else if (read.bytes.size() != kKeyFileSize && read.bytes.size() != kLegacyKeyFileSize) {
        // Uses read.size because `bytes` is empty for sizes that were not read.
        problem = "it has " + std::to_string(static_cast<long long>(read.size)) + " bytes instead of " +
                  std::to_string(kKeyFileSize);
    }
    if (!problem.empty()) {
        // Never overwrite what may still be someone's only copy of a key: move it aside first.
        std::string error;
        std::string moved = set_aside(path, error);
        // With the old file still in place, creating a pair would overwrite it, so the session
        // goes on without a key.
        if (moved.empty()) {
            std::fprintf(stderr, "[KeyStore] Key file for %s is unusable (%s) and cannot be moved aside: %s\n",
                         base.c_str(), problem.c_str(), error.c_str());
            result.outcome = KeyFileOutcome::Failed;
            result.message = "Your key file " + shown_name(path) + " could not be used (" + problem +
                             ") and could not be moved aside (" + error + "); no key is used in this session.";
            return result;
        }
        std::fprintf(stderr, "[KeyStore] Key file for %s is unusable (%s); moved to %s\n", base.c_str(),
                     problem.c_str(), moved.c_str());
        // Set before create_pair so that the caller learns where the old file went even if no new
        // key can be made.
        result.set_aside = moved;
        std::string preface = "Your key file " + shown_name(path) + " could not be used (" + problem +
                              ") and was moved to " + shown_name(moved) + ". ";
        return create_pair(base, password, generate, KeyFileOutcome::Replaced, result, preface);
    }

    // The older form is the bare private key followed by the public one, 64 bytes with no magic or
    // password.
    if (read.bytes.size() == kLegacyKeyFileSize) {
        KeyPair pair;
        pair.private_key.assign(read.bytes.begin(), read.bytes.begin() + kKeySize);
        pair.public_key.assign(read.bytes.begin() + kKeySize, read.bytes.end());
        wipe(read.bytes);
        std::printf("[KeyStore] Loaded legacy key pair for %s, re-encrypting...\n", base.c_str());
        std::string error = save_pair(base, pair, password);
        result.pair = std::move(pair);
        // A failed save does not cost the user the key: the pair is used, the old file is still as
        // it was, and Loaded with a message tells the two cases apart. An empty password ends up
        // here too, as save_pair refuses it.
        result.outcome = error.empty() ? KeyFileOutcome::Upgraded : KeyFileOutcome::Loaded;
        if (!error.empty())
            result.message = "Your key file " + shown_name(path) + " is stored without encryption and could not be "
                             "protected with your password (" + error + ").";
        return result;
    }

    // What is left by now is a file of 112 bytes with the right magic, as open_sealed requires.
    KeyPair pair;
    OpenResult opened = open_sealed(read.bytes, password, pair);
    if (opened == OpenResult::DerivationFailed) {
        std::fprintf(stderr, "[KeyStore] PBKDF2 failed\n");
        // The file on disk is left alone: the derivation failed, not the file, and a later attempt
        // may open it.
        wipe(read.bytes);
        result.outcome = KeyFileOutcome::Failed;
        result.message = "Your key file " + shown_name(path) + " could not be opened (key derivation failed).";
        return result;
    }
    if (opened == OpenResult::Opened) {
        std::printf("[KeyStore] Loaded encrypted key pair for %s\n", base.c_str());
        wipe(read.bytes);
        result.pair = std::move(pair);
        result.outcome = KeyFileOutcome::Loaded;
        return result;
    }
    // A file written while its caller had no password is sealed under the empty one.
    if (!password.empty() && open_sealed(read.bytes, "", pair) == OpenResult::Opened) {
        std::printf("[KeyStore] Loaded encrypted key pair for %s\n", base.c_str());
        wipe(read.bytes);
        // Sealed again at once under the real password. If that fails, the file on disk still
        // opens with the empty one, and the outcome is Loaded instead of Upgraded.
        std::string error = save_pair(base, pair, password);
        if (error.empty()) std::printf("[KeyStore] Re-encrypted key file with your password\n");
        result.pair = std::move(pair);
        result.outcome = error.empty() ? KeyFileOutcome::Upgraded : KeyFileOutcome::Loaded;
        if (!error.empty())
            result.message = "Your key file " + shown_name(path) + " is not protected by your password and could not "
                             "be sealed again (" + error + ").";
        return result;
    }
    // No new pair is made here: saving one would overwrite a key that the right password can still
    // open.
    wipe(read.bytes);
    std::fprintf(stderr, "[KeyStore] Decryption failed (wrong password?)\n");
    result.outcome = KeyFileOutcome::WrongPassword;
    result.message = "Your key file " + shown_name(path) + " does not open with your password. It was left unchanged; "
                     "its key is not used in this session.";
    return result;
}

KeyPair KeyStore::load_or_generate(const std::string& base, const std::string& password, KeyPair (*generate)()) {
    // Drops the outcome and message, so the caller sees failure only as an empty pair.
    return load_or_create(base, password, generate).pair;
}

bool KeyStore::migrate_file(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    // An existing target wins: the source then stays where it is, which makes repeated calls
    // harmless.
    if (entry_exists(to) || !entry_exists(from)) return false;
    // Still refuses to replace if the target appeared after the check above. A move to another
    // file system fails as well, since rename cannot copy.
    if (rename_no_replace(from, to) != 0) return false;
    sync_parent_folder(to);
    std::printf("[KeyStore] Migrated %s -> %s\n", from.c_str(), to.c_str());
    return true;
}

KeySaveResult reseal_key_files_after_password_change(const std::string& account_base, const KeyPair& identity,
                                                     const KeyPair& signing, const std::string& new_password) {
    KeySaveResult result;
    // Stops early with one message; otherwise save_pair would refuse each file separately.
    if (new_password.empty()) {
        std::fprintf(stderr, "[KeyStore] Refusing to seal key files under an empty password (%s)\n",
                     account_base.c_str());
        result.message = "Your key files were not re-protected: the new password is empty.";
        return result;
    }
    std::vector<std::string> kept;
    std::string reason;
    auto reseal = [&](const std::string& base, const KeyPair& pair) {
        // A pair that was not loaded in this session has nothing to write. It is skipped without
        // entering `kept`, so `ok` can be true although its file was not sealed again.
        if (pair.private_key.size() != kKeySize || pair.public_key.size() != kKeySize) return;
        std::string error = save_pair(base, pair, new_password);
        if (!error.empty()) {
            kept.push_back(shown_name(base + ".key"));
            // With two failures the message gives the reason of the later one.
            reason = error;
        }
    };
    // The two files are independent: a failure with the first does not stop the second. The
    // signing pair goes to the account base followed by .sign.key.
    reseal(account_base, identity);
    reseal(account_base + ".sign", signing);
    if (kept.empty()) {
        result.ok = true;
        return result;
    }
    // A failed save leaves the previous file in place, which is why the message can say that the
    // old password still opens it. There are two reseal calls, so `kept` holds at most two names.
    if (kept.size() == 1)
        result.message = "Your key file " + kept[0] + " could not be re-protected with the new password (" + reason +
                         ") and still opens only with the old one.";
    else
        result.message = "Your key files " + kept[0] + " and " + kept[1] +
                         " could not be re-protected with the new password (" + reason +
                         ") and still open only with the old one.";
    return result;
}

}  // namespace zenth::client
