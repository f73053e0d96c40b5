// Programming on channel 1.0: logs asked for with GetLog and sent with the data-transfer
// messages, and files uploaded by the host, acknowledged at their begin and end.

#include "HostMessages.h"
#include "HostTransfers.h"
#include "MessageTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Quon::Simulator;
using namespace SimulatorTests;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Each test calls Start and then Connect(1, 0), so channel 1.0 is open before any programming
// message is sent.
class ProgrammingTest : public MessageTest {};

// Builds the camera's 28-byte GetLog answer, which is all header with no payload: log id at offset
// 16, result at 20 and data id at 24.
Bytes GetLogAck(std::uint32_t logId, std::uint32_t result, std::uint32_t dataId)
{
    Bytes bytes = Message(0x65, 0x81, 28);
    Put32(bytes, 16, logId);
    Put32(bytes, 20, result);
    Put32(bytes, 24, dataId);
    return bytes;
}

// Copies size bytes starting at offset; the caller keeps offset + size within bytes.
std::string Text(const Bytes& bytes, std::size_t offset, std::size_t size)
{
    return std::string(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + size));
}

TEST_F(ProgrammingTest, GetLogIsAnsweredWithItsResultAndALogThatExistsFollows)
{
    Start();
    // 150000 bytes is more than two 65536-byte blocks, so the log is sent as several blocks with a
    // short tail.
    Bytes userLog(150000);
    // The byte pattern varies along the log, so a block sent out of place or twice would show in
    // the comparison.
    for (std::size_t i = 0; i < userLog.size(); ++i)
        userLog[i] = std::uint8_t(i * 7);
    m_simulator->Programming().SetLog(3, SimulatedLog{"user.log", userLog, true});
    // A log set with its last field false exists but is answered with result 2 and data id 0, and
    // none of its bytes are sent.
    m_simulator->Programming().SetLog(2, SimulatedLog{"crash.log", {1, 2}, false});
    auto host = Connect(1, 0);

    // No log 5; log 2 is not available: the acknowledgement alone, written by hand.
    host->Send(1, 0, GetLog(5));
    // These hand-written bytes check GetLogAck's layout independently: log id 5, result 1 for a
    // log that does not exist, and data id 0 because nothing follows.
    EXPECT_EQ(host->Read(1, 0), (Bytes{0x11, 0x22, 0x33, 0x44, 0x65, 0x81, 28, 0, 28, 0, 0, 0, 0, 0, 0, 0, //
                                       5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    host->Send(1, 0, GetLog(2));
    EXPECT_EQ(host->Read(1, 0), GetLogAck(2, 2, 0));

    host->Send(1, 0, GetLog(3));
    // Data id 1: data ids count the transfers started, and the failed GetLog requests above did
    // not take one.
    EXPECT_EQ(host->Read(1, 0), GetLogAck(3, 0, 1));
    auto log = ReceiveObject(*host, 1, 0);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->begin.dataId, 1u);
    // The length 9 includes the terminating zero, which is sent as part of the name.
    EXPECT_EQ(log->begin.name, std::string("user.log", 9)) << "with its terminating zero";
    EXPECT_EQ(log->begin.dataType, 0u);
    EXPECT_EQ(log->begin.valueAfterSize, 0u);
    EXPECT_EQ(log->begin.senderValue, 0xFFFFFFFFu) << "no time-out";
    // 150000 = 65536 + 65536 + 18928, so full blocks come first and the remainder comes last.
    EXPECT_EQ(log->blockSizes, (std::vector<std::uint32_t>{65536, 65536, 18928}));
    EXPECT_EQ(log->bytes, userLog);

    // The camera's own log.
    host->Send(1, 0, GetLog(1));
    EXPECT_EQ(host->Read(1, 0), GetLogAck(1, 0, 2));
    log = ReceiveObject(*host, 1, 0);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->begin.name, std::string("main.log", 9));
    // 3000 lines of 35 bytes each, numbered from 00001 to 03000 with five digits.
    ASSERT_EQ(log->bytes.size(), 3000u * 35);
    EXPECT_EQ(Text(log->bytes, 0, 35), "00001 vrex-camera-sim: all is well\n");
    EXPECT_EQ(Text(log->bytes, log->bytes.size() - 35, 35), "03000 vrex-camera-sim: all is well\n");

    // A scripted fault plays in the next log.
    m_simulator->Programming().ScheduleFault(TransferFault::Abort(65536));
    host->Send(1, 0, GetLog(3));
    EXPECT_EQ(host->Read(1, 0), GetLogAck(3, 0, 3));
    // The handshake is done by hand, not with ReceiveObject, so the DataAbort can be seen where it
    // falls: the begin must be acknowledged before any block comes.
    ASSERT_TRUE(ParseDataBegin(host->Read(1, 0)));
    host->Send(1, 0, DataBeginAck(3));
    EXPECT_EQ(ParseDataBlock(host->Read(1, 0))->blockSize, 65536u);
    EXPECT_EQ(host->Read(1, 0), DataAbort(3));
    // Waits up to 5 s for three ended transfers, one for each log sent in this test, before it
    // reads the last one's outcome.
    EXPECT_TRUE(m_simulator->WaitFor([](const ActivityRecord& r) { return r.transfersEnded == 3; }, 5s));
    EXPECT_EQ(m_simulator->Record().transfers.back().outcome, kTransferOutcome_EndedByCamera);
    EXPECT_THAT(Faults(), IsEmpty());
}

TEST_F(ProgrammingTest, AnUploadIsAcknowledgedAtItsBeginAndItsEndAndKept)
{
    Start();
    auto host = Connect(1, 0);
    Bytes file(200000);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = std::uint8_t(i ^ (i >> 9));
    // Data id 1, data type 1, the full size and a 13-byte name that includes its terminating zero.
    host->Send(1, 0, DataBegin(1, 1, file.size(), std::string("firmware.bin", 13)));
    EXPECT_EQ(host->Read(1, 0), DataBeginAck(1));
    // Blocks in order, a seek back over bytes written wrong, and the rest.
    host->Send(1, 0, DataBlock(1, Bytes(file.begin(), file.begin() + 150000)));
    // These 20000 wrong bytes land at 150000 to 170000. The seek back and the 50000-byte tail
    // overwrite them, so contents equal file only if DataSeek moves the write position.
    host->Send(1, 0, DataBlock(1, Bytes(20000, 0xEE)));
    host->Send(1, 0, DataSeek(1, 150000));
    host->Send(1, 0, DataBlock(1, Bytes(file.begin() + 150000, file.end())));
    host->Send(1, 0, DataEnd(1, file.size()));
    EXPECT_EQ(host->Read(1, 0), DataEndAck(1));

    const std::vector<UploadedFile> uploads = m_simulator->Programming().Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].dataId, 1u);
    EXPECT_EQ(uploads[0].dataType, 1u);
    EXPECT_EQ(uploads[0].valueAfterSize, 0x1000000u);
    EXPECT_EQ(uploads[0].timeoutMs, 0xFFFFFFFFu);
    EXPECT_EQ(uploads[0].name, "firmware.bin");
    EXPECT_TRUE(uploads[0].contents == file);
    EXPECT_THAT(Faults(), IsEmpty());
}

TEST_F(ProgrammingTest, UploadMessagesThatDoNotFitAreAnsweredWithDataError)
{
    Start();
    auto host = Connect(1, 0);
    // The camera's answer: DataError with the id, or DataAbort.
    struct Answer {
        std::uint32_t errorId; // 0: DataAbort
        std::uint32_t dataId;
    };
    const struct {
        const char* what;
        std::vector<Bytes> messages;
        std::vector<Answer> answers;
        const char* fault;
    } rows[] = {
        {"an end of the wrong size",
         {DataBegin(2, 1, 10, std::string("a", 2)), DataBlock(2, Bytes(5, 1)), DataEnd(2, 10)},
         {{0x02000006, 2}, {0, 2}},
         "DataEnd says 10 bytes, 5 arrived"},
        {"a block beyond the announced size",
         {DataBegin(3, 1, 10, std::string("a", 2)), DataBlock(3, Bytes(11, 1))},
         {{0x02000004, 3}, {0, 3}},
         "a block of 11 bytes at 0 passes the announced size 10"},
        {"a seek beyond the announced size",
         {DataBegin(4, 1, 10, std::string("a", 2)), DataSeek(4, 11)},
         {{0x02000005, 4}, {0, 4}},
         "a seek to 11 passes the announced size 10"},
        {"a block of another id",
         {DataBegin(5, 1, 10, std::string("a", 2)), DataBlock(9, Bytes(1, 1)), DataAbort(5)},
         {{0x02000003, 9}, {0, 9}},
         "DataBlock for data id 9 while data id 5 is received"},
        {"a second begin",
         {DataBegin(6, 1, 10, std::string("a", 2)), DataBegin(7, 1, 10, std::string("b", 2)), DataAbort(6)},
         {{0x02000002, 7}, {0, 7}},
         "DataBegin for data id 7 while data id 6 is received"},
        {"an end without an upload", {DataEnd(8, 0)}, {{0x02000002, 8}}, "DataEnd for data id 8 with no upload"},
    };
    for (const auto& row : rows) {
        // Clearing between rows lets ElementsAre require exactly the one fault this row causes.
        m_simulator->ClearRecord();
        for (const Bytes& message : row.messages)
            host->Send(1, 0, message);
        // The answer to a GetLog for no log comes after every answer to the row's messages.
        host->Send(1, 0, GetLog(0xEEEE));
        std::vector<Bytes> received;
        for (Bytes message; (message = host->Read(1, 0)) != GetLogAck(0xEEEE, 1, 0);) {
            // An empty read means the closing acknowledgement never arrived, and the loop must not
            // wait on it for ever.
            ASSERT_FALSE(message.empty()) << row.what;
            // Acknowledged begins are part of every row but the last.
            if (!IsMessage(message, 0x02, 0x81))
                received.push_back(message);
        }
        ASSERT_EQ(received.size(), row.answers.size()) << row.what;
        for (std::size_t i = 0; i < received.size(); ++i) {
            if (row.answers[i].errorId == 0) {
                EXPECT_EQ(received[i], DataAbort(row.answers[i].dataId)) << row.what;
                continue;
            }
            const auto error = ParseDataError(received[i]);
            ASSERT_TRUE(error) << row.what;
            EXPECT_EQ(error->errorId, row.answers[i].errorId) << row.what;
            EXPECT_EQ(error->dataId, row.answers[i].dataId) << row.what;
        }
        EXPECT_THAT(Faults(), ElementsAre(HasSubstr(row.fault))) << row.what;
    }
    // Every row ended in an error, so none of those uploads were kept.
    EXPECT_THAT(m_simulator->Programming().Uploads(), IsEmpty());

    // A name without its terminating zero is the host's fault, but the file is taken.
    m_simulator->ClearRecord();
    // "x" has no terminating zero: the name field is one byte long.
    host->Send(1, 0, DataBegin(10, 1, 1, "x"));
    host->Send(1, 0, DataBlock(10, {7}));
    host->Send(1, 0, DataEnd(10, 1));
    // The begin is still acknowledged and the file kept, and only the fault record notes the
    // missing zero.
    EXPECT_EQ(host->Read(1, 0), DataBeginAck(10));
    EXPECT_EQ(host->Read(1, 0), DataEndAck(10));
    ASSERT_EQ(m_simulator->Programming().Uploads().size(), 1u);
    EXPECT_EQ(m_simulator->Programming().Uploads()[0].name, "x");
    EXPECT_THAT(Faults(), ElementsAre(HasSubstr("its name lacks the terminating zero")));
}

} // namespace
