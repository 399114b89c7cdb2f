// The communication buffer object without a transport, and the memory
// handle through which transports and diagnostics move bytes.

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motionlib/Cms.h"
#include "motionlib/LinkedList.h"

namespace {

// A buffer that counts how often the transport is asked.
class CountingCms : public CMS {
public:
    explicit CountingCms(long n) : CMS(n) {}
    CMS_STATUS main_access(void* local) override {
        ++accesses;
        lastLocal = local;
        return CMS::main_access(local);
    }
    int accesses = 0;
    void* lastLocal = nullptr;
};

TEST(Cms, StatusTexts) {
    CMS cms(64);
    struct TextCase {
        int status;
        const char* text;
    };
    const std::vector<TextCase> cases = {
        {0, "CMS_STATUS_NOT_SET: The status variable has not been set yet."},
        {1, "CMS_READ_OLD:  Read successful, but data is old. \n"},
        {-1, "CMS_MISC_ERROR:   A miscellaneous  error occured."},
        {-4, "CMS_NO_MASTER_ERROR: An error occured becouse the master was not started."},
        {-10, " CMS_NO_SERVER_ERROR: The server has not been started or could not be contacted."},
        {7, "UNKNOWN"},
        {-17, "UNKNOWN"},
    };
    for (const TextCase& c : cases)
        EXPECT_STREQ(cms.status_string(c.status), c.text) << c.status;
}

TEST(Cms, SizeConstructorNeedsAnUpdaterThatDoesNotExist) {
    const int before = CMS::number_of_cms_objects;
    {
        CountingCms cms(1000);
        EXPECT_EQ(CMS::number_of_cms_objects, before + 1);
        EXPECT_EQ(cms.status, CMS_UPDATE_ERROR);
        EXPECT_EQ(cms.size, 1000);
        EXPECT_EQ(cms.max_encoded_message_size, 1000);
        EXPECT_EQ(cms.free_space, 500);
        EXPECT_EQ(cms.subdiv_size, 1000);
        ASSERT_NE(cms.data, nullptr);

        // Every access reaches the transport, which has nothing: the status
        // stays not set.
        EXPECT_EQ(cms.read(), CMS_STATUS_NOT_SET);
        EXPECT_EQ(cms.peek(), CMS_STATUS_NOT_SET);
        EXPECT_EQ(cms.blocking_read(2.0), CMS_STATUS_NOT_SET);
        EXPECT_EQ(cms.blocking_timeout, 2.0);
        int record[4] = {7, 16, 0, 0};
        EXPECT_EQ(cms.write(record), CMS_STATUS_NOT_SET);
        EXPECT_EQ(cms.lastLocal, record);
        EXPECT_EQ(cms.internal_access_type, CMS_WRITE_ACCESS);
        EXPECT_EQ(cms.clear(), CMS_STATUS_NOT_SET);
        EXPECT_EQ(cms.check_if_read(), 0);
        EXPECT_EQ(cms.get_msg_count(), 0);
        EXPECT_EQ(cms.accesses, 7);

        // Without queuing, no access is needed for these answers.
        EXPECT_EQ(cms.get_queue_length(), 0);
        EXPECT_EQ(cms.get_space_available(), 1000);
        EXPECT_EQ(cms.get_diagnostics_info(), nullptr);
        EXPECT_EQ(cms.accesses, 7);

        // No updater: every update fails the same way.
        int i = 0;
        double d = 0;
        char text[4] = {};
        int32_t l = 0;
        cms.status = CMS_STATUS_NOT_SET;
        EXPECT_EQ(cms.update(i), -2);
        EXPECT_EQ(cms.status, CMS_UPDATE_ERROR);
        EXPECT_EQ(cms.update(d), -2);
        EXPECT_EQ(cms.update(text, 4), -2);
        EXPECT_EQ(cms.update_long(l), -2);
        EXPECT_EQ(cms.encode_header(), -1);
        EXPECT_EQ(cms.get_encoded_msg_size(), -1);
    }
    EXPECT_EQ(CMS::number_of_cms_objects, before);
}

TEST(Cms, LoginIsRefusedWithoutATransport) {
    CMS cms(64);
    EXPECT_EQ(cms.login("operator", "secret"), 0);
    EXPECT_EQ(cms.login(nullptr, nullptr), 0);
}

TEST(Cms, SubdivisionsIdsAndPointerChecks) {
    CMS cms(1024);
    cms.total_subdivisions = 4;
    cms.subdiv_size = 256;
    EXPECT_EQ(cms.set_subdivision(4), -1);
    EXPECT_EQ(cms.set_subdivision(-1), -1);
    ASSERT_EQ(cms.set_subdivision(3), 0);
    EXPECT_EQ(cms.subdiv_data, static_cast<char*>(cms.data) + 768);

    // Ids 5, 5, 9: new, old, new with three missed in between.
    cms.status = CMS_STATUS_NOT_SET;
    EXPECT_EQ(cms.check_id(5), 2);
    EXPECT_EQ(cms.check_id(5), 1);
    EXPECT_EQ(cms.status, CMS_READ_OLD);
    EXPECT_EQ(cms.check_id(9), 2);
    EXPECT_EQ(cms.status, CMS_READ_OK);
    EXPECT_EQ(cms.messages_missed_on_last_read, 3);
    EXPECT_EQ(cms.check_id(0), 1); // nothing written yet: forgets the last id
    EXPECT_EQ(cms.in_buffer_id, 0);
    cms.status = CMS_TIMED_OUT;
    EXPECT_EQ(cms.check_id(12), CMS_TIMED_OUT);

    // A split buffer remembers the id of each half.
    cms.status = CMS_STATUS_NOT_SET;
    cms.split_buffer = 1;
    cms.toggle_bit = 0;
    EXPECT_EQ(cms.check_id(20), 2);
    cms.toggle_bit = 1;
    EXPECT_EQ(cms.check_id(21), 2);
    cms.in_buffer_id = 0;
    EXPECT_EQ(cms.check_id(20), 1);

    // The checked range is the middle 16 bytes of a larger block, so that
    // the pointers just before and just after it are real addresses.
    char block[18] = {};
    char* const range = block + 1;
    cms.encode_state_start = range;
    cms.encode_state_end = range + 16;
    cms.status = CMS_STATUS_NOT_SET;
    EXPECT_EQ(cms.check_pointer(range + 4, 8), 0);
    EXPECT_EQ(cms.encoded_size_so_far, 12);
    EXPECT_EQ(cms.check_pointer(range + 8, 8), 0); // ends exactly at the range's end
    EXPECT_EQ(cms.encoded_size_so_far, 16);
    EXPECT_EQ(cms.status, CMS_STATUS_NOT_SET);
    EXPECT_EQ(cms.check_pointer(range + 12, 8), -1);
    EXPECT_EQ(cms.status, CMS_UPDATE_ERROR);
    EXPECT_EQ(cms.check_pointer(block, 1), -1);      // one byte before the range
    EXPECT_EQ(cms.check_pointer(range + 17, 0), -1); // past the range's end
    EXPECT_EQ(cms.check_pointer(range + 4, -1), -1); // a negative length
    EXPECT_EQ(cms.check_pointer(nullptr, 1), -1);
    EXPECT_EQ(cms.encoded_size_so_far, 16);
}

TEST(Cms, ModesAndEncodedData) {
    CMS cms(256);
    cms.read_mode = CMS_RAW_IN;
    cms.write_mode = CMS_RAW_OUT;
    cms.set_mode(CMS_READ);
    EXPECT_EQ(cms.mode, CMS_RAW_IN);
    cms.set_mode(CMS_WRITE);
    EXPECT_EQ(cms.mode, CMS_RAW_OUT);
    EXPECT_EQ(cms.status, CMS_STATUS_NOT_SET);
    cms.set_temp_updater(CMS_XDR_ENCODING);
    EXPECT_EQ(cms.status, CMS_UPDATE_ERROR);

    // The caller's block is zeroed over what may be encoded into it.
    std::vector<char> block(100, 'x');
    cms.set_encoded_data(block.data(), static_cast<long>(block.size()));
    EXPECT_EQ(cms.max_encoded_message_size, 100);
    EXPECT_EQ(cms.encoded_data, block.data());
    EXPECT_EQ(block[99], 0);
    static_cast<char*>(cms.data)[0] = 'd';
    block[0] = 'e';
    cms.in_buffer_id = 4;
    cms.clean_buffers();
    EXPECT_EQ(static_cast<char*>(cms.data)[0], 0);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(cms.in_buffer_id, 0);
}

// ---- memory handle ----

TEST(PhysmemHandle, StaysInsideItsRegion) {
    char region[10] = "abcdefghi";
    PHYSMEM_HANDLE h;
    h.set_to_ptr(region, sizeof region);
    h.enable_byte_counting = 1;
    char out[8] = {};
    struct RangeCase {
        const char* name;
        int32_t offset;
        int32_t n;
        int want;
    };
    const std::vector<RangeCase> cases = {
        {"inside", 2, 4, 0},
        {"up to the end", 6, 4, 0},
        {"past the end", 8, 4, -1},
        {"negative count", 2, -4, -1},
        {"negative offset", -1, 2, -1},
        {"offset at the top of 32 bits", INT32_MAX, 1, -1},
        {"count at the top of 32 bits", 1, INT32_MAX, -1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        h.offset = c.offset;
        const double moved = h.total_bytes_moved;
        EXPECT_EQ(h.read(out, c.n), c.want);
        if (c.n <= 4) {
            EXPECT_EQ(h.write("ZZZZ", c.n), c.want);
        }
        if (c.want != 0) {
            EXPECT_EQ(h.total_bytes_moved, moved);
        }
    }
    EXPECT_EQ(std::string(region, 9), "abZZZZZZZ"); // inside and up to the end only
    h.offset = 0;
    EXPECT_EQ(h.read(nullptr, 1), -1);

    // memsetf does nothing that would pass the end, and leaves the offset.
    h.memsetf(8, 'q', 4);
    h.memsetf(3, 'q', -2);
    h.memsetf(INT32_MAX, 'q', 2);
    EXPECT_EQ(std::string(region, 9), "abZZZZZZZ");
    h.memsetf(0, 'q', 2);
    EXPECT_EQ(std::string(region, 3), "qqZ");
    EXPECT_EQ(h.clear_memory(), 0);
    EXPECT_EQ(region[5], 0);

    // An unmapped region refuses every transfer.
    PHYSMEM_HANDLE unmapped(0x1000, 0, 10);
    EXPECT_EQ(unmapped.valid(), 1);
    EXPECT_EQ(unmapped.read(out, 4), -1);
    EXPECT_EQ(unmapped.write(out, 4), -1);
    unmapped.memsetf(0, 1, 4); // fills its scratch block only
    EXPECT_EQ(unmapped.clear_memory(), 0);
}

// ---- diagnostics ----

TEST(CmsDiagnostics, RecordsOfTwoConnectionsInOneRegion) {
    std::vector<char> area(1024, 0);
    PHYSMEM_HANDLE h;
    h.set_to_ptr(area.data(), static_cast<int32_t>(area.size()));

    std::unique_ptr<CMS> writer(new CMS(256));
    std::unique_ptr<CMS> reader(new CMS(256));
    std::strcpy(writer->ProcessName, "writer");
    std::strcpy(reader->ProcessName, "reader");
    for (CMS* c : {writer.get(), reader.get()}) {
        c->enable_diagnostics = 1;
        c->total_connections = 2;
        c->setup_diag_proc_info();
        ASSERT_NE(c->dpi, nullptr);
        EXPECT_EQ(std::string(c->dpi->host_sysinfo), ", ");
        EXPECT_EQ(c->dpi->rcslib_ver, 5.01);
    }
    EXPECT_EQ(cmsdiag_timebias_set, 1);
    writer->connection_number = 0;
    reader->connection_number = 1;

    int32_t message[4] = {77, 16, 0, 0};
    writer->internal_access_type = CMS_WRITE_ACCESS;
    writer->header.write_id = 3;
    writer->header.in_buffer_size = 16;
    writer->calculate_and_store_diag_info(&h, message);
    writer->calculate_and_store_diag_info(&h, message);
    reader->internal_access_type = CMS_READ_ACCESS;
    reader->status = CMS_READ_OK;
    reader->calculate_and_store_diag_info(&h, nullptr);
    EXPECT_EQ(h.offset, 0);

    // The records sit at 8 + connection x 136.
    CMS_DIAG_PROC_INFO slot1{};
    std::memcpy(&slot1, area.data() + 8 + 136, sizeof slot1);
    EXPECT_STREQ(slot1.name, "reader");
    EXPECT_EQ(slot1.access_type, CMS_READ_ACCESS);
    EXPECT_EQ(slot1.number_of_accesses, 1);
    EXPECT_EQ(slot1.min_difference, 10000.0);
    CMS_DIAG_PROC_INFO slot0{};
    std::memcpy(&slot0, area.data() + 8, sizeof slot0);
    EXPECT_STREQ(slot0.name, "writer");
    EXPECT_EQ(slot0.msg_type, 77);
    EXPECT_EQ(slot0.msg_id, 3);
    EXPECT_EQ(slot0.msg_size, 16);
    EXPECT_EQ(slot0.number_of_accesses, 2);
    EXPECT_EQ(slot0.number_of_new_messages, 2);
    EXPECT_EQ(slot0.rcslib_ver, 5.01);

    CMS_DIAGNOSTICS_INFO* info = reader->internal_retrieve_diag_info(&h);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->last_writer, 0);
    EXPECT_EQ(info->last_reader, 1);
    EXPECT_EQ(info->dpis->list_size, 2);
    ASSERT_NE(info->last_writer_dpi, nullptr);
    ASSERT_NE(info->last_reader_dpi, nullptr);
    EXPECT_STREQ(info->last_writer_dpi->name, "writer");
    EXPECT_STREQ(info->last_reader_dpi->name, "reader");
    // Asked again, the list is rebuilt rather than added to.
    reader->internal_retrieve_diag_info(&h);
    EXPECT_EQ(info->dpis->list_size, 2);

    // A connection whose slot would pass the region's end writes no record.
    reader->connection_number = 10;
    reader->calculate_and_store_diag_info(&h, nullptr);
    EXPECT_EQ(h.offset, 0);
}

} // namespace
