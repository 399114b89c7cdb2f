// Message channels: what a channel that cannot be configured does, the
// mapping of buffer statuses to channel errors, the format chains of the
// two record families, text conversion and the registries.

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motionlib/Cms.h"
#include "motionlib/CmsConfig.h"
#include "motionlib/LinkedList.h"
#include "motionlib/Nml.h"
#include "motionlib/Records.h"

namespace {

// Records which updates a format function asked for.
class RecordingUpdater : public CMS_UPDATER {
public:
    std::vector<std::string> log;
// Every override logs its tag and returns 0. The tag is an expression inside the body, so it can
// use a parameter: an array of 64 chars logs char[64]. With override, a signature that no longer
// fits CMS_UPDATER fails to compile.
#define MERIDAL_RECORD(signature, name)                                                            \
    int signature override {                                                                       \
        log.push_back(name);                                                                       \
        return 0;                                                                                  \
    }
    MERIDAL_RECORD(update(bool&), "bool")
    MERIDAL_RECORD(update(char&), "char")
    MERIDAL_RECORD(update(unsigned char&), "uchar")
    MERIDAL_RECORD(update(short&), "short")
    MERIDAL_RECORD(update(unsigned short&), "ushort")
    MERIDAL_RECORD(update(int&), "int")
    MERIDAL_RECORD(update(unsigned int&), "uint")
    MERIDAL_RECORD(update_long(int32_t&), "long")
    MERIDAL_RECORD(update_ulong(uint32_t&), "ulong")
    MERIDAL_RECORD(update(float&), "float")
    MERIDAL_RECORD(update(double&), "double")
    MERIDAL_RECORD(update(long double&), "ldouble")
    MERIDAL_RECORD(update(char*, unsigned int n), "char[" + std::to_string(n) + "]")
    MERIDAL_RECORD(update(unsigned char*, unsigned int), "uchar[]")
    MERIDAL_RECORD(update(short*, unsigned int), "short[]")
    MERIDAL_RECORD(update(unsigned short*, unsigned int), "ushort[]")
    MERIDAL_RECORD(update(int*, unsigned int), "int[]")
    MERIDAL_RECORD(update(unsigned int*, unsigned int), "uint[]")
    MERIDAL_RECORD(update_long(int32_t*, unsigned int), "long[]")
    MERIDAL_RECORD(update_ulong(uint32_t*, unsigned int), "ulong[]")
    MERIDAL_RECORD(update(float*, unsigned int), "float[]")
    MERIDAL_RECORD(update(double*, unsigned int), "double[]")
    MERIDAL_RECORD(update(long double*, unsigned int), "ldouble[]")
#undef MERIDAL_RECORD
    void rewind() override {}
    int get_encoded_msg_size() override {
        return 0;
    }
    void set_mode(int m) override {
        mode = m;
    }
    int get_mode() override {
        return mode;
    }
    void set_encoded_data(void*, long) override {}
    int mode = 0;
};

// A buffer whose transport answers with a chosen status and, for a new
// message, a record of a chosen type.
class ScriptedCms : public CMS {
public:
    ScriptedCms() : CMS(256) {
        status = CMS_STATUS_NOT_SET;
        read_mode = CMS_RAW_IN;
        write_mode = CMS_RAW_OUT;
        // 200 is below the 256 bytes of the buffer, and the record of 4000 bytes that
        // ReadsAndWritesThroughABuffer sends exceeds both.
        max_message_size = 200;
    }
    // Stands in for the transport: the chosen answer becomes the status, whatever operation was
    // asked for. Only CMS_READ_OK touches the data, putting the type into its first four bytes,
    // where read() finds the 42 it returns. memcpy makes no demand on the alignment of data.
    CMS_STATUS main_access(void*) override {
        status = answer;
        if (answer == CMS_READ_OK)
            std::memcpy(data, &messageType, sizeof messageType);
        return status;
    }
    CMS_STATUS answer = CMS_STATUS_NOT_SET;
    int32_t messageType = 42;
};

class NmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ =
            std::filesystem::temp_directory_path() /
            ("meridal-nml-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".nml");
        // The file describes emcCommand and no other buffer. Tests that ask for emcCommand find
        // their lines, while the name none has no buffer line at all.
        std::ofstream(path_, std::ios::binary) << "B emcCommand PHANTOM h 1024 0 0 1 2 STCP=5005\n"
                                                  "P emc emcCommand REMOTE h W 0 INF 0 0\n";
        file_ = path_.string();
    }
    // nml_cleanup() clears the global channel lists, so that list sizes and null checks in the
    // next test do not see channels from this one.
    void TearDown() override {
        nml_cleanup();
        std::filesystem::remove(path_);
    }
    // A channel whose configuration fails, with a scripted buffer put in.
    std::unique_ptr<NML> WithBuffer(ScriptedCms*& buffer) {
        std::unique_ptr<NML> channel(new NML(nullptr, "none", "emc", file_.c_str()));
        buffer = new ScriptedCms;
        // The channel holds the buffer from here on. The reference parameter just lets a test
        // script it, and no test deletes it.
        channel->cms = buffer;
        // A failed construction sets the error and the printed mark, as
        // ChannelWithoutABufferRefusesEverything shows. Both are cleared so that a test sees what
        // its own calls set.
        channel->error_type = NML_NO_ERROR;
        channel->info_printed = 0;
        return channel;
    }
    std::filesystem::path path_;
    std::string file_;
};

TEST_F(NmlTest, ChannelWithoutABufferRefusesEverything) {
    // The configuration is found, but no transport can make the buffer.
    NML channel(RCS_CMD_MSG_format, "emcCommand", "emc", file_.c_str());
    EXPECT_EQ(channel.cms, nullptr);
    EXPECT_EQ(channel.error_type, NML_INVALID_CONFIGURATION);
    EXPECT_EQ(channel.valid(), 0);
    EXPECT_EQ(channel.channel_list_id, 0);
    EXPECT_EQ(NML_Main_Channel_List, nullptr);
    EXPECT_STREQ(channel.bufname, "emcCommand");
    EXPECT_EQ(channel.info_printed, 1);
    EXPECT_STREQ(last_procname, "emc");

    RCS_GENERIC_CMD record;
    struct OpCase {
        const char* name;
        std::function<int()> op;
        int want;
    };
    const std::vector<OpCase> cases = {
        {"read", [&] { return channel.read(); }, -1},
        {"blocking read", [&] { return channel.blocking_read(1.0); }, -1},
        {"peek", [&] { return channel.peek(); }, -1},
        {"write", [&] { return channel.write(&record); }, -1},
        {"write if read", [&] { return channel.write_if_read(&record); }, -1},
        {"clear", [&] { return channel.clear(); }, -1},
        {"check if read", [&] { return channel.check_if_read(); }, -1},
        {"queue length", [&] { return channel.get_queue_length(); }, -1},
        {"space available", [&] { return channel.get_space_available(); }, -1},
        {"message count", [&] { return channel.get_msg_count(); }, -1},
        {"read subdivision", [&] { return channel.read_subdivision(0); }, -1},
        {"blocking read extended", [&] { return channel.blocking_read_extended(1.0, 0.1); }, -1},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first, so that the error seen afterwards comes from this operation and not from
        // the constructor or the case before.
        channel.error_type = NML_NO_ERROR;
        EXPECT_EQ(c.op(), c.want);
        EXPECT_EQ(channel.error_type, NML_INVALID_CONFIGURATION);
    }
    EXPECT_EQ(channel.get_address(), nullptr);
    EXPECT_EQ(channel.get_diagnostics_info(), nullptr);
    EXPECT_EQ(channel.get_total_subdivisions(), 1);
    EXPECT_EQ(channel.print_queue_info(), -1);
    EXPECT_EQ(channel.reset(), 0);
    // No transport authenticates: refused, with or without a buffer.
    EXPECT_EQ(channel.login("operator", "pass phrase"), 0);
    channel.cms = new CMS(64);
    EXPECT_EQ(channel.login("operator", "pass phrase"), 0);

    // A line pair gives no buffer either.
    NML fromLines("B b PHANTOM h 64 0 0 1 1 STCP=1", "P p b REMOTE h R 0 1 0 0");
    EXPECT_EQ(fromLines.cms, nullptr);
    EXPECT_EQ(fromLines.error_type, NML_INVALID_CONFIGURATION);
    NML copy(&fromLines, 0, 0);
    EXPECT_EQ(copy.error_type, NML_INVALID_CONFIGURATION);
}

TEST_F(NmlTest, WaitOpenGivesUpAfterItsTries) {
    // Giving up still gives a channel, not null, so the caller has to test valid() and delete the
    // object.
    NML* channel = nmlWaitOpen(RCS_CMD_MSG_format, "emcCommand", "emc", file_.c_str());
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->valid(), 0);
    EXPECT_EQ(channel->error_type, NML_INVALID_CONFIGURATION);
    ASSERT_NE(Dynamically_Allocated_NML_Objects, nullptr);
    EXPECT_EQ(Dynamically_Allocated_NML_Objects->list_size, 1);
    // Deletion takes the channel off the registry of heap objects. As it was the last one, the
    // registry goes too and its pointer is null again.
    delete channel;
    EXPECT_EQ(Dynamically_Allocated_NML_Objects, nullptr);
}

TEST_F(NmlTest, CleanupEmptiesBothRegistries) {
    NML* heap = new NML(nullptr, "emcCommand", "emc", file_.c_str());
    heap->cms = new CMS(64);
    heap->add_to_channel_list();
    // This one is in the heap registry without being in the main list. Both lists reach two
    // entries, but they share only heap: the main list has heap and onStack, the other has heap
    // and this one.
    NML* unregistered = new RCS_STAT_CHANNEL(nullptr, "x", "y", file_.c_str());
    ASSERT_NE(unregistered, nullptr);
    NML onStack(nullptr, "emcCommand", "emc", file_.c_str());
    onStack.cms = new CMS(64);
    onStack.add_to_channel_list();
    ASSERT_NE(NML_Main_Channel_List, nullptr);
    EXPECT_EQ(NML_Main_Channel_List->list_size, 2);
    EXPECT_EQ(Dynamically_Allocated_NML_Objects->list_size, 2);
    nmlSetHostAlias("host", "alias");

    // Neither heap channel is deleted by the test; that is left to this call. onStack must only be
    // stripped and marked, since delete on an automatic object is undefined.
    nml_cleanup();
    EXPECT_EQ(NML_Main_Channel_List, nullptr);
    EXPECT_EQ(Dynamically_Allocated_NML_Objects, nullptr);
    EXPECT_EQ(cmsHostAliases, nullptr);
    // The channel on the stack gave up its buffer and goes later on its own.
    EXPECT_EQ(onStack.cms, nullptr);
    EXPECT_EQ(onStack.already_deleted, 1);
}

TEST_F(NmlTest, BufferStatusesBecomeChannelErrors) {
    struct StatusCase {
        CMS_STATUS status;
        // What read() returns: the type of a new record, 0 for an old one, -1 for a failure.
        int read;
        NML_ERROR_TYPE error;
        // Whether info_printed is set. A timeout gives an error and -1 but no report.
        bool reported;
    };
    const std::vector<StatusCase> cases = {
        {CMS_READ_OLD, 0, NML_NO_ERROR, false},
        {CMS_READ_OK, 42, NML_NO_ERROR, false},
        {CMS_WRITE_WAS_BLOCKED, -1, NML_BUFFER_NOT_READ, true},
        {CMS_CONFIG_ERROR, -1, NML_INVALID_CONFIGURATION, true},
        {CMS_CREATE_ERROR, -1, NML_INVALID_CONFIGURATION, true},
        {CMS_QUEUE_FULL, -1, NML_QUEUE_FULL_ERROR, true},
        {CMS_TIMED_OUT, -1, NML_TIMED_OUT, false},
        {CMS_NO_MASTER_ERROR, -1, NML_NO_MASTER_ERROR, true},
        {CMS_UPDATE_ERROR, -1, NML_INTERNAL_CMS_ERROR, true},
        {CMS_CLOSED, -1, NML_INTERNAL_CMS_ERROR, true},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.status);
        // A new channel for each case, because a channel keeps its first error and would carry it
        // into the next case.
        ScriptedCms* buffer = nullptr;
        std::unique_ptr<NML> channel = WithBuffer(buffer);
        buffer->answer = c.status;
        EXPECT_EQ(channel->read(), c.read);
        EXPECT_EQ(channel->error_type, c.error);
        EXPECT_EQ(channel->info_printed, c.reported ? 1 : 0);
    }
    // A blocking read that timed out is no error.
    ScriptedCms* buffer = nullptr;
    std::unique_ptr<NML> channel = WithBuffer(buffer);
    buffer->answer = CMS_TIMED_OUT;
    EXPECT_EQ(channel->blocking_read(0.5), 0);
    EXPECT_EQ(channel->error_type, NML_NO_ERROR);
    EXPECT_EQ(buffer->blocking_timeout, 0.5);
    // set_error keeps the first error.
    buffer->status = CMS_QUEUE_FULL;
    channel->error_type = NML_NO_ERROR;
    EXPECT_EQ(channel->set_error(), -1);
    EXPECT_EQ(channel->error_type, NML_QUEUE_FULL_ERROR);
    buffer->status = CMS_NO_MASTER_ERROR;
    EXPECT_EQ(channel->set_error(), -1);
    EXPECT_EQ(channel->error_type, NML_QUEUE_FULL_ERROR);
}

TEST_F(NmlTest, ReadsAndWritesThroughABuffer) {
    ScriptedCms* buffer = nullptr;
    std::unique_ptr<NML> channel = WithBuffer(buffer);
    channel->ignore_format_chain = 1;
    EXPECT_EQ(channel->valid(), 1);

    // A forced type marks every record read.
    channel->forced_type = 7;
    buffer->answer = CMS_READ_OK;
    EXPECT_EQ(channel->read(), 7);
    // The transport wrote 42, so a 7 here shows that the forced type is written into the buffer
    // and not just returned.
    int32_t first = 0;
    std::memcpy(&first, buffer->data, sizeof first);
    EXPECT_EQ(first, 7);
    channel->forced_type = 0;

    RCS_GENERIC_CMD record;
    buffer->answer = CMS_WRITE_OK;
    EXPECT_EQ(channel->write(&record), 0);
    EXPECT_EQ(buffer->header.in_buffer_size, record.size);
    EXPECT_EQ(channel->write(nullptr), -1);
    EXPECT_EQ(channel->error_type, NML_INVALID_MESSAGE_ERROR);
    // A record larger than a message may be is refused before the transport.
    record.size = 4000;
    EXPECT_EQ(channel->write(&record), -1);
    EXPECT_EQ(channel->error_type, NML_FORMAT_ERROR);
    // The answer is still CMS_WRITE_OK, so main_access() would have left that status. The space
    // error shows that the record was stopped earlier.
    EXPECT_EQ(buffer->status, CMS_INSUFFICIENT_SPACE_ERROR);

    // A phantom buffer calls the handlers instead.
    buffer->isPhantom = 1;
    static int written = 0;
    channel->phantom_write = [](SYStem*) { return ++written; };
    record.size = 16;
    // The 1 is the handler's own result passed through; the ordinary write above gave 0. This test
    // sets no handler for reading or clearing, and those calls give 0.
    EXPECT_EQ(channel->write(&record), 1);
    EXPECT_EQ(channel->read(), 0);
    EXPECT_EQ(channel->clear(), 0);
}

TEST_F(NmlTest, FamilyFormatsRunFirst) {
    // The lambda below captures nothing, so it reaches the local log through this static pointer,
    // which must be set before a chain runs.
    static std::vector<std::string>* calls = nullptr;
    std::vector<std::string> log;
    calls = &log;
    const NML_FORMAT_PTR mine = [](long, void*, CMS*) {
        calls->push_back("caller");
        return 0;
    };
    RCS_CMD_CHANNEL command(mine, "none", "emc", file_.c_str());
    EXPECT_EQ(command.channel_type, RC_CMD_CHANNEL_TYPE);
    RecordingUpdater updater;
    command.cms = new CMS(64);
    command.cms->updater = &updater;

    RCS_CMD_MSG message(11, sizeof(RCS_CMD_MSG));
    // Type 11 is not one the command family handles itself, so after the one int the chain goes on
    // to the caller's function.
    ASSERT_EQ(command.run_format_chain(11, &message), 0);
    EXPECT_EQ(updater.log, (std::vector<std::string>{"int"}));
    EXPECT_EQ(log, (std::vector<std::string>{"caller"}));

    // The generic command is handled whole by the family's function.
    updater.log.clear();
    log.clear();
    RCS_GENERIC_CMD generic;
    // Two ints and an empty caller log: once the family's function has handled the record, the
    // chain stops.
    ASSERT_EQ(command.run_format_chain(generic.type, &generic), 0);
    EXPECT_EQ(updater.log, (std::vector<std::string>{"int", "int"}));
    EXPECT_TRUE(log.empty());

    // Status family: a long, five ints and 64 characters.
    RecordingUpdater statusUpdater;
    CMS buffer(64);
    buffer.updater = &statusUpdater;
    RCS_GENERIC_STATUS status;
    // 1 means handled, 0 a type that is not this function's, and -1 a null record.
    EXPECT_EQ(mac_stat_log_format(status.type, &status, &buffer), 1);
    EXPECT_EQ(statusUpdater.log,
              (std::vector<std::string>{"long", "int", "int", "int", "int", "int", "char[64]"}));
    mac_stat_log other(599, sizeof(mac_stat_log));
    EXPECT_EQ(mac_stat_log_format(599, &other, &buffer), 0);
    EXPECT_EQ(mac_stat_log_format(599, nullptr, &buffer), -1);

    // The record bases' own updates.
    buffer.status = CMS_STATUS_NOT_SET;
    // A plain mac_stat_log does not update anything by itself and sets an error instead. The
    // status was reset just above, so the error can only come from this call.
    other.update(&buffer);
    EXPECT_EQ(buffer.status, CMS_MISC_ERROR);
    statusUpdater.log.clear();
    generic.update(&buffer);
    status.update(&buffer);
    EXPECT_EQ(statusUpdater.log, (std::vector<std::string>{"int"}));
    // Both updaters are local objects, and updater, declared after command, is destroyed before
    // it. Detaching them keeps the CMS objects from pointing at an updater while they are
    // destroyed.
    buffer.updater = nullptr;
    command.cms->updater = nullptr;
}

TEST_F(NmlTest, TextBufferIsReusedWhenItFits) {
    NML channel(nullptr, "none", "emc", file_.c_str());
    RCS_GENERIC_CMD record;
    record.size = 100;
    // For a record of 100 bytes these sizes are kept, while the 300 below is not: the limit lies
    // above 300 and is at most 400.
    for (long size : {400L, 1000L, 2048L}) {
        SCOPED_TRACE(size);
        CMS* text = new CMS(size);
        channel.cms_for_msg_string_conversions = text;
        // No updater exists: the conversion fails, but the buffer stays.
        EXPECT_EQ(channel.msg2str(&record), nullptr);
        EXPECT_EQ(channel.error_type, NML_FORMAT_ERROR);
        EXPECT_EQ(channel.cms_for_msg_string_conversions, text);
        // The channel still has this pointer. The next pass, or the line after the loop, sets a
        // new buffer before the channel is used again.
        delete text;
    }
    channel.cms_for_msg_string_conversions = new CMS(300);
    EXPECT_EQ(channel.msg2str(&record), nullptr);
    ASSERT_NE(channel.cms_for_msg_string_conversions, nullptr);
    EXPECT_EQ(channel.cms_for_msg_string_conversions->size, 428);
    EXPECT_EQ(channel.str2msg("generic"), -1);
    EXPECT_EQ(channel.error_type, NML_FORMAT_ERROR);
    EXPECT_EQ(channel.cms, nullptr);
    // get_address() falls back on the text buffer when cms is null. With neither it gives null, as
    // in ChannelWithoutABufferRefusesEverything.
    EXPECT_NE(channel.get_address(), nullptr); // the text buffer's
}

// The table is read by position, so its order matters. An entry added or dropped before index 7
// would move the names behind it and fail here.
TEST(NmlErrors, TypeNames) {
    EXPECT_STREQ(NML_ERROR_TYPE_STRINGS[0], "NML_NO_ERROR");
    EXPECT_STREQ(NML_ERROR_TYPE_STRINGS[3], "NML_INVALID_CONFIGURATION");
    EXPECT_STREQ(NML_ERROR_TYPE_STRINGS[7], "NML_INVALID_MESSAGE_ERROR");
}

} // namespace
