/*
 * Checks that list_serial_port_names passes on the directory's names exactly as given, reports an
 * enumeration failure under the library's name, and answers a list on the real machine.
 * FakeSerialPorts stands in for the platform directory with a fixed answer.
 */
#include "src/printer/discovery_serial.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelv::printer {
namespace {

class FakeSerialPorts final : public platform::SerialPortDirectory {
public:
    // Holds either a name list or a failure, and every port_names call answers it unchanged.
    explicit FakeSerialPorts(fw::Result<std::vector<std::string>> names) : m_names(std::move(names)) {}
    fw::Result<std::vector<std::string>> port_names() override { return m_names; }

private:
    fw::Result<std::vector<std::string>> m_names;
};

TEST(SerialPorts, NamesComeInTheLibrarysOrderUnsortedUnfilteredWithRepeats) {
    // The names are unsorted, from mixed platforms, and one repeats, so any sorting, filtering or
    // de-duplication would break the equality below.
    const std::vector<std::string> listed{"/dev/ttyUSB1", "/dev/ttyS0", "COM3", "/dev/ttyUSB0", "COM3", "/dev/rfcomm0"};
    FakeSerialPorts ports(listed);
    auto names = list_serial_port_names(ports);
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(*names, listed);

    FakeSerialPorts none(std::vector<std::string>{});
    names = list_serial_port_names(none);
    ASSERT_TRUE(names) << names.error();
    EXPECT_TRUE(names->empty());
}

TEST(SerialPorts, FailedEnumerationNamesTheLibrary) {
    FakeSerialPorts broken(fw::fail("Permission denied"));
    auto names = list_serial_port_names(broken);
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error(), "libserialport enumeration failed: Permission denied");
}

TEST(SerialPorts, RealLibraryAnswersAList) {
    // Whatever this machine has (here its console port): a list, not a failure.
    EXPECT_TRUE(list_serial_port_names());
}

}  // namespace
}  // namespace zelv::printer
