/*
 * Tests list_system_printers against FakeSpooler, which supplies the entries and a default name
 * and counts default look-ups. The result order is checked: the default first, then receipt-like
 * names, then the rest, each group in spooler order. The single look-up, failure text and JSON
 * mapping are checked without a real spooler. A private CUPS scheduler in a temporary directory
 * then exercises the real backend, including a server that has stopped. The receipt-name cases fix
 * which names count as receipt-like.
 */
#include "src/printer/discovery_system.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/peers/private_cupsd.hpp"
#include "tests/peers/scoped_env.hpp"
#include "tests/peers/tcp_listeners.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::printer {
namespace {

using Entry = platform::SpoolerPrinterEntry;

// A spooler directory that lists what the test gives and counts the default look-ups.
class FakeSpooler final : public platform::SpoolerDirectory {
public:
    // Starts as an empty list, so a fake whose entries are never set takes the empty-spooler path.
    fw::Result<std::vector<Entry>> entries = std::vector<Entry>{};
    std::optional<std::string> default_name;
    // Lets tests check that the default is asked for exactly once when there are printers, and
    // never when enumeration is empty or fails.
    int default_lookups = 0;

    fw::Result<std::vector<Entry>> printers() override { return entries; }
    std::optional<std::string> default_printer() override {
        ++default_lookups;
        return default_name;
    }
};

// Derives each entry's port, driver and comment from its name; only the name matters to the
// ordering cases.
std::vector<Entry> entries_named(const std::vector<std::string>& names) {
    std::vector<Entry> entries;
    for (const auto& name : names)
        entries.push_back({.name = name, .port_name = "usb://" + name, .driver_name = "Generic", .comment = name});
    return entries;
}

// Marks the default with a suffix, so one string comparison checks both order and the default
// flag, e.g. "Laser 400 (default)".
std::vector<std::string> names_of(const std::vector<SystemPrinterInfo>& printers) {
    std::vector<std::string> names;
    for (const auto& printer : printers)
        names.push_back(printer.name + (printer.is_default ? " (default)" : ""));
    return names;
}

struct OrderCase {
    const char* what;
    std::vector<std::string> spooler_order;
    std::optional<std::string> default_name;
    std::vector<std::string> expected;
};

TEST(SystemPrinters, DefaultFirstThenReceiptLikeThenTheRestEachInSpoolerOrder) {
    const std::vector<std::string> office{"PDF Writer", "XP-80C", "Laser 400", "Fax"};
    // In the office list only XP-80C is expected to be receipt-like (see the no-default case). The
    // second case shows that the default match is case-sensitive: "laser 400" names no entry, so
    // nothing is marked and Laser 400 stays in the rest group.
    const OrderCase cases[] = {
        {"default without a keyword", office, "Laser 400", {"Laser 400 (default)", "XP-80C", "PDF Writer", "Fax"}},
        {"default differing in letter case only", office, "laser 400", {"XP-80C", "PDF Writer", "Laser 400", "Fax"}},
        {"no default", office, std::nullopt, {"XP-80C", "PDF Writer", "Laser 400", "Fax"}},
        {"two receipt-like keep their order",
         {"Fax", "Mutfak TM-T20", "Kasa Yazıcı", "Arşiv"},
         "Arşiv",
         {"Arşiv (default)", "Mutfak TM-T20", "Kasa Yazıcı", "Fax"}},
        {"receipt-like default", {"Fax", "Star TSP100"}, "Star TSP100", {"Star TSP100 (default)", "Fax"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSpooler spooler;
        spooler.entries = entries_named(c.spooler_order);
        spooler.default_name = c.default_name;
        auto printers = list_system_printers(spooler);
        ASSERT_TRUE(printers) << printers.error();
        EXPECT_EQ(names_of(*printers), c.expected);
        // Each case uses a fresh spooler, so exactly one look-up is expected per listing.
        EXPECT_EQ(spooler.default_lookups, 1);
    }
}

TEST(SystemPrinters, EmptySpoolerIsTheEmptyListWithoutAskingForTheDefault) {
    FakeSpooler spooler;
    // A default is set yet must not be asked for, since there is nothing to mark.
    spooler.default_name = "Kasa";
    auto printers = list_system_printers(spooler);
    ASSERT_TRUE(printers) << printers.error();
    EXPECT_TRUE(printers->empty());
    EXPECT_EQ(spooler.default_lookups, 0);
}

TEST(SystemPrinters, FailedEnumerationCarriesTheSpoolersText) {
    FakeSpooler spooler;
    spooler.entries = fw::fail("Forbidden (client-error-forbidden)");
    auto printers = list_system_printers(spooler);
    ASSERT_FALSE(printers);
    // The prefix is the same whatever the backend; the CUPS failure further down carries it too.
    EXPECT_EQ(printers.error(), "EnumPrintersW başarısız: Forbidden (client-error-forbidden)");
    EXPECT_EQ(spooler.default_lookups, 0);
}

TEST(SystemPrinters, EmptyDriverAndCommentAreNullButNamesStayTexts) {
    FakeSpooler spooler;
    // The empty entry comes first in the spooler but second in the result, because Kasa is the
    // default.
    spooler.entries = std::vector<Entry>{{.name = "", .port_name = "", .driver_name = "", .comment = ""},
                                         {.name = "Kasa", .port_name = "lpt:", .driver_name = "ESC", .comment = "Ön"}};
    spooler.default_name = "Kasa";
    auto printers = list_system_printers(spooler);
    ASSERT_TRUE(printers) << printers.error();
    ASSERT_EQ(printers->size(), 2u);
    // Empty driver and comment become JSON null, while an empty name and port stay empty strings;
    // the description comes from the comment.
    EXPECT_EQ(to_json((*printers)[0]).dump(),
              R"({"name":"Kasa","portName":"lpt:","driverName":"ESC","description":"Ön","isDefault":true})");
    EXPECT_EQ(to_json((*printers)[1]).dump(),
              R"({"name":"","portName":"","driverName":null,"description":null,"isDefault":false})");
}

struct NameCase {
    const char* name;
    bool receipt_like;
};

// "Composer" is expected to match, so a keyword may sit inside a longer word. Upper-case and
// mixed-case spellings of the same name both match, and the empty name never does.
TEST(SystemPrinters, ReceiptNamesAreFoundInAnyCaseAndInsideWords) {
    const NameCase cases[] = {
        {"KASA YAZICI", true},        {"Kasa Yazıcı", true},      {"Office EPSON Laser", true},
        {"Composer", true},           {"BIXOLON SRP-350", true},  {"Etiket TERMAL", true},
        {"Zebra 58MM", true},         {"HP LaserJet 1020", false}, {"Microsoft Print to PDF", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_receipt_printer_name(c.name), c.receipt_like) << c.name;
}

// The CUPS layer against a scheduler of the test's own.
class SystemPrintersOfCups : public ::testing::Test {
protected:
    // Declared before cupsd, so the directory exists before the scheduler is built on it and
    // outlives it.
    peers::TempDir dir;
    peers::PrivateCupsd cupsd{dir.path()};
    // Only its port number is used here, as the address in each raw queue's socket device.
    peers::ClosedPort printer;
};

TEST_F(SystemPrintersOfCups, EveryQueueIsMappedAndSortedAfterCupsOrder) {
    // CUPS lists its queues by name; the sort then keeps that order within each group.
    cupsd.add_raw_queue("Arsiv", printer.port(), "Arşiv odası");
    cupsd.add_raw_queue("Kasa_Yazici", printer.port(), "Ön kasa");
    cupsd.add_raw_queue("Mutfak", printer.port());
    cupsd.add_raw_queue("TM-T20_Bar", printer.port(), "Bar");
    cupsd.set_default("Mutfak");

    // Expected: Mutfak as the default first, then Kasa_Yazici and TM-T20_Bar as receipt-like in
    // CUPS name order, then Arsiv.
    auto printers = list_system_printers();
    ASSERT_TRUE(printers) << printers.error();
    EXPECT_EQ(names_of(*printers),
              (std::vector<std::string>{"Mutfak (default)", "Kasa_Yazici", "TM-T20_Bar", "Arsiv"}));
    // The device URI each raw queue gets; it must come back as the port name.
    const std::string device = "socket://127.0.0.1:" + std::to_string(printer.port());
    const SystemPrinterInfo& kasa = (*printers)[1];
    EXPECT_EQ(kasa.port_name, device);
    EXPECT_EQ(kasa.description, "Ön kasa");
    // Raw queues report this driver text, and the description is the info text given when the
    // queue was added.
    EXPECT_EQ(kasa.driver_name, "Local Raw Printer");
    EXPECT_EQ((*printers)[3].description, "Arşiv odası");
}

// The spooler's installed queue and nothing else: no printer found on the network.
TEST_F(SystemPrintersOfCups, AnInstalledQueueIsAnsweredAlone) {
    cupsd.add_raw_queue("Kasa", printer.port(), "Ön kasa");
    // Asks the platform spooler directory directly, below the sorting layer, to see the raw entry
    // fields.
    auto entries = platform::system_spooler_directory().printers();
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    const Entry& kasa = entries->front();
    EXPECT_EQ(kasa.name, "Kasa");
    EXPECT_EQ(kasa.port_name, "socket://127.0.0.1:" + std::to_string(printer.port()));
    EXPECT_EQ(kasa.driver_name, "Local Raw Printer");
    EXPECT_EQ(kasa.comment, "Ön kasa");
}

TEST_F(SystemPrintersOfCups, ServerWithoutQueuesAnswersTheEmptyList) {
    // A scheduler with no queues lists as success, not as a failure.
    auto printers = list_system_printers();
    ASSERT_TRUE(printers) << printers.error();
    EXPECT_TRUE(printers->empty());
}

TEST(SystemPrintersOfCupsStopped, UnreachableServerIsTheFailedEnumeration) {
    peers::TempDir dir;
    std::string socket;
    {
        // Scoping stops the scheduler when the block ends while its socket path is kept, so the
        // address below points at a server that is gone.
        peers::PrivateCupsd cupsd(dir.path());
        cupsd.add_raw_queue("Kasa", 9);
        socket = cupsd.socket_path();
    }
    // Restores CUPS_SERVER when the test ends.
    peers::ScopedEnv server("CUPS_SERVER", socket);
    auto printers = list_system_printers();
    ASSERT_FALSE(printers);
    // The backend's own error text, naming the socket as the server, follows the fixed prefix.
    EXPECT_EQ(printers.error(), "EnumPrintersW başarısız: print server " + socket +
                                    " unreachable: Host is down (server-error-service-unavailable)");
}

}  // namespace
}  // namespace zelv::printer
