/*
 * Exercises the storage layer against a real file system: where the game's folders lie, which file
 * names are accepted, how files are replaced, and how the preference store reads, merges and saves
 * its JSON file. Each test works in a folder of its own and usually opens a second store on the
 * same file to see what really reached the disk. Failures are checked through the shared log,
 * whose lines must name the file or key concerned. Tests that need another process, to lose root's
 * rights, to write at the same time or to be killed in mid-write, fork a child and learn the
 * outcome from its exit status or from the file it leaves.
 */
#include "platform/storage/storage.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "platform/scene/log.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// Each test gets its own empty folder, removed afterwards; errors are expected, so the log
// is kept quiet and cleared.
class StorageTest : public testing::Test {
protected:
    void SetUp() override {
        // The folder name is made from the process id, the suite and the test, so tests running
        // side by side in separate processes stay apart. Characters that could act as path
        // separators become dashes first.
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        }
        dir_ = fs::path(testing::TempDir()) /
               ("tf-storage-" + std::to_string(::getpid()) + "-" + name);
        // Removes what a crashed run with the same process id may have left, so file counts start
        // from zero.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Log::SetEcho(false);
        Log::Clear();
    }
    void TearDown() override {
        std::error_code ec;
        // Some tests take permissions away. Giving the owner full rights to the folder again lets
        // the removal list and delete its entries, and with an error_code a failure here does not
        // throw.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
        Log::SetEcho(true);
    }

    // An ASSERT leaves only the function it stands in. After a failed write the calling test
    // therefore carries on, although it is already marked as failed.
    static void Write(const fs::path& path, std::string_view bytes) {
        ASSERT_TRUE(WriteFileAtomically(path, bytes));
    }
    static std::string Read(const fs::path& path) { return ReadFile(path).value_or("<missing>"); }
    // Files in `dir_` whose names start with `prefix`.
    int CountFiles(std::string_view prefix) const {
        // Looks at this one folder only and not below it, which is enough because a temporary is
        // expected beside the file it replaces.
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (entry.path().filename().string().starts_with(prefix)) ++n;
        }
        return n;
    }

    fs::path dir_;
};

// With no argument the empty fragment matches every error line, so the same helper gives both the
// total and the count for one message.
std::size_t ErrorCount(std::string_view fragment = "") {
    return Log::Count(fragment, true);
}

// Runs `body` as a user whom file permissions hold back, as they hold back players. Root
// (as the tests run in CI) reads and writes anything, so there `body` runs in a forked
// child that hands `tree` to the user "nobody" and becomes that user; the child's failures
// are printed as they happen and fail this test as well.
void AsUnprivileged(const fs::path& tree, const std::function<void()>& body) {
    // Ordinary users are already held back by permissions, so the body runs in this process and
    // its failures are recorded directly.
    if (::geteuid() != 0) {
        body();
        return;
    }
    constexpr uid_t kNobody = 65534;
    // A fork copies unwritten output along with the rest of memory. Without this flush, text
    // waiting in the buffer would be printed by both processes.
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        // The new user must own the tree, since the body changes permissions in it and only an
        // owner or root may do that. lchown changes a symbolic link itself and not whatever it
        // points to.
        bool dropped = ::lchown(tree.c_str(), kNobody, kNobody) == 0;
        for (const auto& entry : fs::recursive_directory_iterator(tree))
            dropped = dropped && ::lchown(entry.path().c_str(), kNobody, kNobody) == 0;
        // The order matters: dropping extra groups and changing the group both need root's rights,
        // so setuid has to come last. The final check confirms that the change really took effect
        // before the body relies on it.
        dropped = dropped && ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 &&
                  ::setuid(kNobody) == 0 && ::geteuid() == kNobody;
        if (dropped) {
            body();
        } else {
            ADD_FAILURE() << "cannot become user 65534 to test permissions: "
                          << std::strerror(errno);
        }
        // The child ends with _exit, which does not flush stdio buffers, so its failure messages
        // would be lost without this. _exit also keeps the child from running the rest of the test
        // program.
        std::fflush(stdout);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    // The parent's copy of the test knows nothing of failures recorded in the child, because
    // memory is not shared after a fork. The exit status is what carries them over, and a child
    // that crashed counts as failed too.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run as user 65534 failed; its failures are printed above";
}

// Sets or unsets environment variables for one scope and restores them after.
class EnvironmentGuard {
public:
    // Copies each value at once, since the pointer from getenv may become invalid as soon as the
    // variable changes. A variable that is unset is remembered as nullopt, which is different from
    // one set to an empty string.
    explicit EnvironmentGuard(std::vector<std::string> names) {
        for (std::string& name : names) {
            const char* value = std::getenv(name.c_str());
            saved_.push_back(
                {std::move(name), value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    // Runs on every way out of the scope, including an early return from a failed ASSERT, so later
    // tests see the environment as it was.
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_)
            Set(name.c_str(), value ? value->c_str() : nullptr);
    }
    // A null value removes the variable, so a table of cases can say "unset" in the same column as
    // real values.
    static void Set(const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(StorageTest, ResolvesXdgFoldersOrDataDir) {
    // Must name every variable the loop below changes; one left out of the list would leak into
    // the tests that follow.
    EnvironmentGuard guard({"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"});
    struct Case {
        const char* what;
        const char *config, *cache, *data;  // XDG values, nullptr for unset
        std::optional<fs::path> dataDir;
        StorageFolders expected;
    };
    // The third case has an empty value and a relative one: both must count as not set, so the
    // folders fall back to the ones under HOME. The last case sets every variable and still
    // expects the given data folder to win.
    const Case cases[] = {
        {"xdg set",
         "/x/conf",
         "/x/cache",
         "/x/share",
         std::nullopt,
         {"/x/conf/tinkerfall", "/x/cache/tinkerfall", "/x/share/tinkerfall"}},
        {"xdg unset",
         nullptr,
         nullptr,
         nullptr,
         std::nullopt,
         {"/h/.config/tinkerfall", "/h/.cache/tinkerfall", "/h/.local/share/tinkerfall"}},
        {"empty or relative xdg ignored",
         "",
         "relative/cache",
         "",
         std::nullopt,
         {"/h/.config/tinkerfall", "/h/.cache/tinkerfall", "/h/.local/share/tinkerfall"}},
        {"data dir wins",
         "/x/conf",
         "/x/cache",
         "/x/share",
         fs::path("/d"),
         {"/d/config", "/d/cache", "/d/data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four variables are set or cleared anew for each case, so nothing carries over from
        // the row before.
        EnvironmentGuard::Set("HOME", "/h");
        EnvironmentGuard::Set("XDG_CONFIG_HOME", c.config);
        EnvironmentGuard::Set("XDG_CACHE_HOME", c.cache);
        EnvironmentGuard::Set("XDG_DATA_HOME", c.data);
        const StorageFolders folders = ResolveStorageFolders(c.dataDir);
        EXPECT_EQ(folders.config, c.expected.config);
        EXPECT_EQ(folders.cache, c.expected.cache);
        EXPECT_EQ(folders.data, c.expected.data);
    }
}

TEST_F(StorageTest, FoldersAreCreatedOnDemandOnly) {
    // Only works out the paths. The next check would fail if resolving them also created folders.
    const StorageFolders folders = ResolveStorageFolders(dir_ / "game");
    EXPECT_FALSE(fs::exists(dir_ / "game"));

    EXPECT_TRUE(EnsureFolder(folders.data / "photos"));
    EXPECT_TRUE(fs::is_directory(dir_ / "game" / "data" / "photos"));
    // Asking for a folder that exists is a success and logs nothing, so callers need not check
    // first.
    EXPECT_TRUE(EnsureFolder(folders.data / "photos"));  // already there
    EXPECT_EQ(ErrorCount(), 0u);

    Write(dir_ / "file", "x");
    // A plain file in the way cannot become a folder, nor can anything be created beneath it. Both
    // calls return false and log one line each, and the file stays.
    EXPECT_FALSE(EnsureFolder(dir_ / "file"));
    EXPECT_FALSE(EnsureFolder(dir_ / "file" / "below"));
    EXPECT_EQ(ErrorCount("Cannot create folder"), 2u);
}

TEST_F(StorageTest, BareFileNames) {
    // Names that merely begin with dots are fine, and only "." and ".." themselves are refused. A
    // backslash is refused although it is an ordinary character in a Linux file name. The name
    // with a zero byte is given an explicit length of 3, because the length would otherwise be
    // taken up to that byte.
    const struct {
        std::string_view name;
        bool bare;
    } cases[] = {
        {"photo.png", true},
        {"..hidden", true},
        {".settings", true},
        {"name with spaces", true},
        {"Zürich.txt", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../up.txt", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"dir/", false},
        {"a\\b", false},
        {"..\\up", false},
        {std::string_view("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(IsBareFileName(c.name), c.bare);
        Log::Clear();
        // Both functions must agree: a name that is not bare gives no path and logs one refusal,
        // and a bare one is simply joined to the folder.
        const std::optional<fs::path> file = FileInFolder(dir_, c.name);
        EXPECT_EQ(file.has_value(), c.bare);
        if (file) {
            EXPECT_EQ(*file, dir_ / c.name);
        }
        EXPECT_EQ(ErrorCount("Refusing file name"), c.bare ? 0u : 1u);
    }
}

TEST_F(StorageTest, WriteReplacesFileAndLeavesNoTemporary) {
    const fs::path file = dir_ / "shot.png";
    Write(file, "first");
    // The length of 15 is 6 letters, the zero byte and 8 more characters. It has to be passed
    // explicitly, and the read below shows that the content is treated as bytes and not as a C
    // string.
    Write(file, std::string("second\0with nul", 15));
    EXPECT_EQ(Read(file), std::string("second\0with nul", 15));
    // Writing nothing is a valid write: it leaves an empty file in place and does not delete it or
    // keep the old content.
    Write(file, "");
    EXPECT_EQ(Read(file), "");
    EXPECT_EQ(CountFiles("shot.png.tmp"), 0);
    EXPECT_EQ(ErrorCount(), 0u);

    // A missing file gives an empty optional, not an empty string, so it can be told apart from
    // the empty file just written.
    EXPECT_FALSE(ReadFile(dir_ / "missing").has_value());
    EXPECT_EQ(ErrorCount("missing"), 1u);
}

TEST_F(StorageTest, FailedWriteLeavesOldFileAndLogs) {
    Write(dir_ / "plain", "old");
    fs::create_directories(dir_ / "folder" / "inside");  // a non-empty folder cannot be replaced
    // File names are usually limited to 255 bytes. The 250 letters fit, but the ".tmp-" ending and
    // what follows it do not, so the write fails before the old file is touched.
    const std::string longName(250, 'n');                // its temporary name is too long
    std::ofstream(dir_ / longName) << "old";             // written plainly: no temporary fits
    fs::create_directories(dir_ / "locked");
    Write(dir_ / "locked" / "prefs", "old");

    // Each row makes a different step fail: creating the folder, replacing the target, naming the
    // temporary, and creating a file in a folder without write permission. Root is not stopped by
    // the last one, so that row is marked.
    const struct {
        const char* what;
        fs::path path;
        fs::path folder;
        bool needsNonRoot;
    } cases[] = {
        {"folder is a file", dir_ / "plain" / "x", dir_, false},
        {"target is a folder", dir_ / "folder", dir_, false},
        {"temporary name too long", dir_ / longName, dir_, false},
        {"read-only folder", dir_ / "locked" / "prefs", dir_ / "locked", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept in a lambda so the same checks can run either here or in a child that has given up
        // root's rights.
        auto check = [&] {
            // The permission is removed inside the check because the folder must belong to the
            // user who runs it, and in a forked run it changes hands just before.
            if (c.needsNonRoot)
                fs::permissions(c.folder, fs::perms::owner_read | fs::perms::owner_exec);
            Log::Clear();
            EXPECT_FALSE(WriteFileAtomically(c.path, "new"));
            // One failed write means one line in the log, whichever step failed, and the next
            // check shows that it names the target and not the temporary.
            ASSERT_EQ(Log::Lines().size(), 1u);
            EXPECT_EQ(ErrorCount("Cannot write " + c.path.string()), 1u);
            // Only two of the four targets are files. One of the others lies beneath a plain file
            // and cannot exist, and the last is a folder, which is checked at the end of the test.
            if (fs::is_regular_file(c.path)) {
                EXPECT_EQ(Read(c.path), "old");
            }
            // The rights are restored before the folder is searched, and so that it can be removed
            // later.
            if (c.needsNonRoot) fs::permissions(c.folder, fs::perms::owner_all);
            for (const auto& entry : fs::directory_iterator(c.folder)) {
                EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                    << entry.path();
            }
        };
        if (c.needsNonRoot) {
            AsUnprivileged(dir_, check);  // root writes anywhere
        } else {
            check();
        }
    }
    EXPECT_EQ(Read(dir_ / "plain"), "old");
    EXPECT_TRUE(fs::is_directory(dir_ / "folder" / "inside"));
}

// Compares floats by their bits, because -0.0f == 0.0f is true and an ordinary comparison would
// miss a lost sign.
std::uint32_t Bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

TEST_F(StorageTest, PreferencesRoundTripOverReopen) {
    const fs::path file = dir_ / "prefs.json";
    // The values sit at the edges of each type: both ends of int, the largest and smallest floats
    // including a denormal, and strings with quotes, line breaks, a zero byte and text that looks
    // like a preference file itself.
    const std::pair<const char*, int> ints[] = {
        {"zero", 0}, {"minus", -1}, {"min", INT_MIN}, {"max", INT_MAX}};
    const std::pair<const char*, float> floats[] = {
        {"tenth", 0.1f},
        {"tiny", 1e-30f},
        {"minus zero", -0.0f},
        {"float max", FLT_MAX},
        {"lowest", -FLT_MAX},
        {"smallest normal", FLT_MIN},
        {"denormal", std::numeric_limits<float>::denorm_min()},
        {"third", 1.0f / 3.0f}};
    const std::pair<const char*, std::string> strings[] = {
        {"empty", ""},
        {"quotes", "say \"hi\" and \\ back"},
        {"lines", "one\ntwo\r\n\tthree"},
        {"unicode", "Zürich ✓ 日本 🎯"},
        {"nul", std::string("a\0b", 3)},
        {"json-looking", "{\"ints\": {\"x\": 1}}"}};
    {
        // The block ends the first store's life before the file is opened again, so the values
        // checked below can only have come from the disk.
        PreferenceStore store(file);
        for (const auto& [key, value] : ints)
            store.SetInt(key, value);
        for (const auto& [key, value] : floats)
            store.SetFloat(key, value);
        for (const auto& [key, value] : strings)
            store.SetString(std::string("s.") + key, value);
        store.SetString("ключ ✓", "unicode key");
    }
    const PreferenceStore store(file);
    EXPECT_EQ(store.File(), file);
    for (const auto& [key, value] : ints)
        EXPECT_EQ(store.GetInt(key, 7), value) << key;
    // The text in the file must have enough digits to give back exactly the same float. For 0.1f
    // or a third, rounding to a few digits would change the last bits and fail here.
    for (const auto& [key, value] : floats) {
        EXPECT_EQ(Bits(store.GetFloat(key, 7)), Bits(value)) << key;
    }
    for (const auto& [key, value] : strings) {
        EXPECT_EQ(store.GetString(std::string("s.") + key, "fallback"), value) << key;
    }
    EXPECT_EQ(store.GetString("ключ ✓"), "unicode key");
    EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(StorageTest, KeyHoldsOneTypeAndDeletesPersist) {
    const fs::path file = dir_ / "prefs.json";
    // A store on a file that does not exist is simply empty. Nothing is logged for it, as the
    // count at the end confirms.
    PreferenceStore store(file);
    EXPECT_FALSE(store.HasKey("level"));
    EXPECT_EQ(store.GetInt("level", 4), 4);

    store.SetInt("level", 3);
    // Asking for the wrong type gives the caller's fallback. The stored 3 is not converted, so a
    // key always has one clear type.
    EXPECT_EQ(store.GetFloat("level", -1.5f), -1.5f);  // an int is not read as a float
    EXPECT_EQ(store.GetString("level", "none"), "none");

    store.SetFloat("level", 2.5f);  // replaces the int
    EXPECT_EQ(store.GetInt("level", -1), -1);
    EXPECT_EQ(store.GetFloat("level"), 2.5f);

    // This is the third type for the same key. After it only the string may remain in the file,
    // which the reopened store checks by asking for the float as well.
    store.SetString("level", "three");
    store.SetInt("volume", 8);
    store.SetString("name", "ada");
    store.DeleteKey("volume");
    // Deleting a key that is not there is allowed and logs no error.
    store.DeleteKey("not there");
    {
        // The first store is still open here, so these reads show that each change is written when
        // it is made and not when the store is closed.
        const PreferenceStore reopened(file);
        EXPECT_EQ(reopened.GetString("level"), "three");
        EXPECT_EQ(reopened.GetFloat("level", 9.0f), 9.0f);
        EXPECT_FALSE(reopened.HasKey("volume"));
        EXPECT_TRUE(reopened.HasKey("name"));
    }
    store.DeleteAll();
    EXPECT_FALSE(store.HasKey("name"));
    // A new store on the same file must find nothing, so DeleteAll has reached the disk and not
    // just this store's memory.
    EXPECT_FALSE(PreferenceStore(file).HasKey("level"));
    EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(StorageTest, SettingTheStoredValueDoesNotWrite) {
    const fs::path file = dir_ / "prefs.json";
    PreferenceStore store(file);
    store.SetInt("i", 5);
    store.SetFloat("f", 0.0f);
    store.SetString("s", "text");
    // A marker in place of the file shows whether the store wrote it again.
    const std::string marker = "{\"ints\": {\"i\": 5}}  ";
    // Tells whether the file differs from the marker and then puts the marker back, so each group
    // of calls is judged on its own. The marker lacks two of the stored keys and ends in spaces,
    // so a file written by the store would not look the same.
    auto rewritten = [&] {
        const bool changed = Read(file) != marker;
        Write(file, marker);
        return changed;
    };
    Write(file, marker);

    // Repeats the exact values already stored and deletes a key that was never there. None of this
    // changes anything, so the file must be left alone.
    store.SetInt("i", 5);
    store.SetFloat("f", 0.0f);
    store.SetString("s", "text");
    store.DeleteKey("missing");
    EXPECT_FALSE(rewritten());

    store.SetFloat("f", -0.0f);  // equal as numbers, but not the value stored
    EXPECT_TRUE(rewritten());
    // The key held the int 5. The number is equal, but the type is part of what is stored, so this
    // counts as a change.
    store.SetFloat("i", 5.0f);  // same number, other type
    EXPECT_TRUE(rewritten());
    store.SetString("s", "text!");
    EXPECT_TRUE(rewritten());
}

TEST_F(StorageTest, RefusesValuesThatCannotBeStored) {
    const fs::path file = dir_ / "prefs.json";
    PreferenceStore store(file);
    store.SetFloat("f", 1.0f);
    store.SetString("s", "ok");
    const std::string before = Read(file);

    // JSON has no way to write NaN or infinity, so they must be refused before they get near the
    // file. Each attempt logs a line, even for a key that does not exist yet.
    store.SetFloat("f", std::numeric_limits<float>::quiet_NaN());
    store.SetFloat("f", std::numeric_limits<float>::infinity());
    store.SetFloat("g", -std::numeric_limits<float>::infinity());
    EXPECT_EQ(ErrorCount("not a finite number"), 3u);
    // Neither byte is valid UTF-8: 0xff starts no sequence, and 0xc3 needs a second byte that is
    // missing. Keys are held to the same rule as values.
    store.SetString("s", "bad \xff byte");
    store.SetInt("bad key \xc3", 1);
    EXPECT_EQ(ErrorCount("UTF-8"), 2u);

    // A refused value must leave the previous one in place, both in memory and in the file, and
    // must not create the new key.
    EXPECT_EQ(store.GetFloat("f"), 1.0f);
    EXPECT_FALSE(store.HasKey("g"));
    EXPECT_EQ(store.GetString("s"), "ok");
    EXPECT_EQ(Read(file), before);
}

TEST_F(StorageTest, FileThatIsNoStoreIsKeptAsideWithoutReplacingAnEarlierCopy) {
    // Random bytes, JSON that is cut short, an empty file, and valid JSON that is not an object.
    // Each of these makes the file as a whole unusable, unlike a single bad value.
    const std::string cases[] = {
        "\x01\x02 not json at all \xff",
        "{\"ints\": {\"a\": 1",
        "",
        "[1, 2, 3]",
    };
    const fs::path file = dir_ / "prefs.json";
    const fs::path first = dir_ / "prefs.json.corrupt";
    Write(first, "an older corrupt file");
    // The plain ".corrupt" name is taken by the older file written above, so the first copy set
    // aside gets the number 2. Each case leaves its copy there, so the numbers go on to 3, 4 and
    // 5.
    int copy = 1;
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        ++copy;
        const fs::path aside = dir_ / ("prefs.json.corrupt-" + std::to_string(copy));
        Write(file, bytes);
        Log::Clear();
        // The file is moved when the store is opened, not at the first change, so the original
        // bytes are already out of the way before anything is written.
        PreferenceStore store(file);
        EXPECT_EQ(ErrorCount("Corrupt preference file " + file.string()), 1u);
        EXPECT_EQ(ErrorCount("kept aside as " + aside.string()), 1u);
        EXPECT_EQ(Log::Lines().size(), 1u);
        EXPECT_EQ(Read(aside), bytes);
        EXPECT_FALSE(fs::exists(file));
        // One of the texts does contain "a": 1 before it breaks off. Nothing is rescued from such
        // a file, and the copy set aside is what preserves it.
        EXPECT_FALSE(store.HasKey("a"));

        store.SetInt("b", 2);
        EXPECT_EQ(PreferenceStore(file).GetInt("b"), 2);
        // Still the one line from the first opening: the new file is sound, so neither writing it
        // nor opening it again adds an error.
        EXPECT_EQ(Log::Lines().size(), 1u);
    }
    EXPECT_EQ(Read(first), "an older corrupt file");
}

// One value the store cannot hold costs that key only: it is reported with its key and
// starts afresh, every other key keeps its value, and nothing is kept aside.
TEST_F(StorageTest, ABadKeyStartsAfreshAndEveryOtherKeyKeepsItsValue) {
    // The ints miss the limits by one, or are a fraction or a string, and 1e300 is a valid number
    // that no float can hold. "Good" as a string clashes with the int of the same name in the
    // file, and the int is the one that stays. The last row adds a section the store does not
    // know.
    const struct {
        std::string section;
        std::string key;
        std::string value;  // as the file has it
        std::string error;
    } cases[] = {
        {"ints", "SoundOn", "2147483648", "Corrupt preference file for SoundOn"},
        {"ints", "SoundOn", "-2147483649", "Corrupt preference file for SoundOn"},
        {"ints", "SoundOn", "1.5", "Corrupt preference file for SoundOn"},
        {"ints", "SoundOn", "\"1\"", "Corrupt preference file for SoundOn"},
        {"floats", "SlowMotion", "1e300", "Corrupt preference file for SlowMotion"},
        {"floats", "SlowMotion", "null", "Corrupt preference file for SlowMotion"},
        {"strings", "HiScores", "1", "Corrupt preference file for HiScores"},
        {"strings", "Good", "\"twice\"", "Corrupt preference file for Good"},
        {"bools", "SoundOn", "true", "Preference file section \"bools\" is unknown"},
    };
    const fs::path file = dir_ / "prefs.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section + " " + c.key + " " + c.value);
        const std::string bad = "\"" + c.key + "\": " + c.value;
        // Writes one section with its good entry and appends the bad one only where the case
        // belongs. For the case with 1.5, the ints section becomes {"Good": 7, "SoundOn": 1.5} and
        // the other two sections hold just their good entry.
        auto section = [&](const std::string& name, const std::string& good) {
            return "\"" + name + "\": {" + good + (c.section == name ? ", " + bad : "") + "}";
        };
        std::string text = "{" + section("ints", R"("Good": 7)") + ", " +
                           section("floats", R"("Speed": 0.25)") + ", " +
                           section("strings", R"("Name": "ok")");
        // The unknown section is not one of the three built above, so it has to be added
        // separately.
        if (c.section == "bools") text += ", \"bools\": {" + bad + "}";
        Write(file, text + "}");
        Log::Clear();
        PreferenceStore store(file);
        // The total and the count for the expected message are both 1, so the bad entry is
        // reported once and causes no other complaint.
        EXPECT_EQ(ErrorCount(), 1u);
        EXPECT_EQ(ErrorCount(c.error), 1u);
        // Moving the file away would cost the player every good key, so that is reserved for files
        // that cannot be read as a store at all.
        EXPECT_FALSE(fs::exists(dir_ / "prefs.json.corrupt"));
        EXPECT_EQ(store.GetFloat("Speed"), 0.25f);
        EXPECT_EQ(store.GetString("Name"), "ok");
        EXPECT_EQ(store.GetInt("Good"), 7);
        EXPECT_FALSE(store.HasKey("SoundOn"));
        EXPECT_FALSE(store.HasKey("SlowMotion"));
        EXPECT_FALSE(store.HasKey("HiScores"));

        // The next write keeps every good key and drops the bad one.
        store.SetInt("SoundOn", 0);
        const PreferenceStore again(file);
        EXPECT_EQ(again.GetFloat("Speed"), 0.25f);
        EXPECT_EQ(again.GetString("Name"), "ok");
        EXPECT_EQ(again.GetInt("Good"), 7);
        EXPECT_EQ(again.GetInt("SoundOn", 5), 0);
        EXPECT_FALSE(again.HasKey("SlowMotion"));
        // The count has not grown since the first opening, so the file written by SetInt no longer
        // contains the bad entry.
        EXPECT_EQ(ErrorCount(), 1u);
    }
    // When a section is not an object it is lost as a whole, with one line for it, but the other
    // sections are still read.
    Write(file, R"({"ints": 5, "strings": {"Name": "ok"}})");
    Log::Clear();
    EXPECT_EQ(PreferenceStore(file).GetString("Name"), "ok");
    EXPECT_EQ(ErrorCount("Preference file section \"ints\" is not an object"), 1u);
    EXPECT_EQ(ErrorCount(), 1u);
}

// Two games on one data folder: each change reads the file again under the lock and adds
// only its own keys, so neither loses what the other stored.
TEST_F(StorageTest, TwoGamesOnOneFileKeepEachOthersKeys) {
    const fs::path file = dir_ / "prefs.json";
    // A temporary store writes this key before either child exists, so both children find it when
    // they open the file.
    PreferenceStore(file).SetInt("before", 1);
    constexpr int kKeys = 60;
    pid_t children[2];
    // Both children are started before either is waited for, so that their writes overlap. Waiting
    // inside this loop would run them one after the other and prove nothing.
    for (int g = 0; g < 2; ++g) {
        children[g] = ::fork();
        ASSERT_GE(children[g], 0);
        if (children[g] == 0) {
            // The pause after this is 50 milliseconds, which gives the other child time to open
            // the file as well. Both then start from the same old content, the situation in which
            // the last writer would overwrite the other's keys if it saved only what it knows.
            PreferenceStore store(file);  // both read the file before either writes
            ::usleep(50000);
            for (int k = 0; k < kKeys; ++k)
                store.SetInt("game" + std::to_string(g) + "-" + std::to_string(k), k);
            // What the other game stored is read too.
            ::_exit(store.GetInt("before") == 1 ? 0 : 1);
        }
    }
    // A child leaves with 0 only if it can still read the key stored before the fork, and one that
    // crashed fails the check as well.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const PreferenceStore store(file);
    EXPECT_EQ(store.GetInt("before"), 1);
    // All 120 keys must be there, 60 from each child. The fallback of -1 cannot be mistaken for a
    // value, since the stored ones run from 0 to 59.
    for (int g = 0; g < 2; ++g) {
        for (int k = 0; k < kKeys; ++k) {
            EXPECT_EQ(store.GetInt("game" + std::to_string(g) + "-" + std::to_string(k), -1), k)
                << g << " " << k;
        }
    }

    // A merged key sees what the other store wrote since it read the file; a deleted key
    // stays deleted.
    PreferenceStore a(file);
    // Opened before the other store writes anything, so what it read at this point is out of date
    // by the time it makes its own changes.
    PreferenceStore b(file);
    // The returned function gets a null pointer when the key has no value yet and then starts from
    // an empty string. It holds its own copy of the text, because the parameter is gone once this
    // lambda returns.
    auto append = [](std::string text) {
        return [text](const std::string* stored) { return (stored ? *stored : "") + text; };
    };
    a.MergeString("list", append("a"));
    // This store opened the file before "list" existed, but the merge works on what is in the file
    // now. It finds "a" and stores "ab"; working from its own old copy it would have stored just
    // "b".
    b.MergeString("list", append("b"));
    a.DeleteKey("before");
    // This store read "before" when it was opened and has not deleted it. Writing another key must
    // not bring it back, so a save cannot simply put out everything the store remembers.
    b.SetInt("later", 2);
    EXPECT_EQ(b.GetString("list"), "ab");
    const PreferenceStore merged(file);
    EXPECT_EQ(merged.GetString("list"), "ab");
    EXPECT_FALSE(merged.HasKey("before"));
    EXPECT_EQ(merged.GetInt("later"), 2);
    EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(StorageTest, UnreadableFileIsNeverReplaced) {
    const fs::path folderInPlace = dir_ / "a folder";
    // The folder is given some content, so the check at the end can show that nothing inside it
    // was removed.
    fs::create_directories(folderInPlace / "keep");
    const fs::path noAccess = dir_ / "no access.json";
    Write(noAccess, "{\"ints\": {\"a\": 1}}");
    // The file is valid but cannot be opened. Its content is therefore unknown to the store, which
    // must not be confused with a missing or a corrupt file.
    fs::permissions(noAccess, fs::perms::none);

    const struct {
        const char* what;
        fs::path file;
        bool needsNonRoot;
    } cases[] = {
        {"folder in its place", folderInPlace, false},
        {"no read permission", noAccess, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto check = [&] {
            Log::Clear();
            PreferenceStore store(c.file);
            // The failure is reported when the store is opened, before any change is asked for.
            EXPECT_EQ(ErrorCount("Cannot read preference file " + c.file.string()), 1u);
            store.SetInt("a", 2);
            store.SetString("b", "x");
            store.DeleteAll();
            // Three changes are asked for but the warning appears once, so a game that saves often
            // does not fill the log.
            EXPECT_EQ(ErrorCount("Preferences not saved"), 1u);
            EXPECT_EQ(Log::Lines().size(), 2u);  // no attempt to write
        };
        if (c.needsNonRoot) {
            AsUnprivileged(dir_, check);  // root reads anything
        } else {
            check();
        }
    }
    EXPECT_TRUE(fs::is_directory(folderInPlace / "keep"));
    // Read permission has to come back before the content can be compared. It shows that neither
    // the changes nor DeleteAll touched the file.
    fs::permissions(noAccess, fs::perms::owner_read);
    EXPECT_EQ(Read(noAccess), "{\"ints\": {\"a\": 1}}");
}

TEST_F(StorageTest, MissingFolderIsCreatedOnFirstWrite) {
    const fs::path file = dir_ / "config" / "tinkerfall" / "prefs.json";
    // Opening a store for a file whose folders do not exist creates nothing on disk. The first
    // change creates both missing levels and then the file.
    PreferenceStore store(file);
    EXPECT_FALSE(fs::exists(dir_ / "config"));
    store.SetInt("a", 1);
    EXPECT_EQ(PreferenceStore(file).GetInt("a"), 1);
    EXPECT_EQ(ErrorCount(), 0u);
}

// The child's value for round `n`: the number, then a filler that depends on it.
std::string BigValue(int n) {
    // The number at the front tells a reader which filler to expect after it, so a value put
    // together from two rounds gives itself away. For n = 27 the text is "27:" followed by the
    // letter b up to 204800 bytes. The size also makes each write take long enough for a kill to
    // land in the middle of one.
    std::string value = std::to_string(n) + ":";
    value.resize(200 * 1024, static_cast<char>('a' + n % 26));
    return value;
}

TEST_F(StorageTest, KillDuringWriteLeavesACompleteFile) {
    const fs::path file = dir_ / "prefs.json";
    // Puts a complete file in place before the first round, so even the very first kill comes
    // while an older version is being replaced.
    PreferenceStore(file).SetString("big", BigValue(0));
    // A new random seed on each run varies the moment of the kill, so repeated runs reach
    // different points of a write.
    std::mt19937 random(std::random_device{}());
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // The child uses this pipe to say that it has finished its first write. Without it, the
        // parent might kill the child before it had written anything.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            PreferenceStore store(file);
            // The child is meant to be killed long before this. The limit only makes sure that it
            // ends by itself if the parent's test stops early.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (int n = 1; std::chrono::steady_clock::now() < deadline; ++n) {
                store.SetString("big", BigValue(n));
                // Reports once, after the first value has been stored, and then goes on writing
                // without a pause so that the kill is likely to interrupt something.
                if (n == 1 && ::write(ready[1], "x", 1) != 1) ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        // Waits for the child's byte. The parent has closed its own writing end, so if the child
        // dies early the read returns 0 instead of waiting for good.
        const bool childWrote = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        // Waits between 0 and 20 milliseconds, so the kill falls at a different stage of writing
        // in each round.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // The child must be collected before the file is read, because only then is it certain
        // that it has stopped writing.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(childWrote);
        // The child has to have died from the signal. Had it exited by itself, no write would have
        // been interrupted and the round would show nothing.
        ASSERT_TRUE(WIFSIGNALED(status));

        const PreferenceStore store(file);
        const std::string value = store.GetString("big");
        // The conversion stops at the colon after the number. Rebuilding the value from that
        // number checks all of its bytes, whichever write was the last to finish.
        const int n = std::atoi(value.c_str());
        EXPECT_GE(n, 1);
        EXPECT_EQ(value, BigValue(n)) << "size " << value.size();
        // Opening the file after the kill must not find it damaged, and a leftover temporary
        // beside it must not cause an error either.
        EXPECT_EQ(ErrorCount(), 0u);
        EXPECT_FALSE(fs::exists(dir_ / "prefs.json.corrupt"));
        // Each kill may leave the one temporary it was writing, and no more.
        EXPECT_LE(CountFiles("prefs.json.tmp-"), round + 1);
    }
}

}  // namespace
}  // namespace tf
