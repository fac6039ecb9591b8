/*
 * Tests selectLocalAddresses, which turns reported interfaces and a host name into display
 * entries, and flattenLocalAddresses, which joins their addresses in entry order. The select
 * helper captures stdout so each test can inspect the "interface ips" log lines. The expected
 * rules are these. A "Local" entry holding "<host>.local" comes first. Addresses starting with
 * 192.168 or 172 are kept by text prefix, and any others leave their interface an entry with no
 * addresses. Virtual adapters are dropped with no log line.
 */
#include <gmock/gmock.h>

#include "server/local_addresses.h"

namespace quillon {
namespace {

struct Result {
  std::vector<ServerLocalAddress> entries;
  std::string log;
};

Result select(const std::vector<NetworkInterfaceInfo>& interfaces,
              const std::string& host = "desk") {
  testing::internal::CaptureStdout();
  Result result{selectLocalAddresses(interfaces, host), ""};
  result.log = testing::internal::GetCapturedStdout();
  return result;
}

std::vector<std::string> flat(const std::vector<ServerLocalAddress>& entries) {
  std::vector<std::string> ips;
  for (const auto& ip : flattenLocalAddresses(entries)) ips.push_back(ip.ip);
  return ips;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Restarting one character past each hit, not past the whole match, means overlapping
  // occurrences are counted too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LocalAddressesTest, KeepsPrivatePrefixesInReportedOrderAfterTheHostName) {
  // Both addresses pass the prefix test, so there are two entries: Local and one Ethernet entry
  // holding both addresses.
  const auto r = select({{"Ethernet", {"192.168.1.5", "172.20.0.1"}}});
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].name, "Local");
  EXPECT_EQ(r.entries[0].addresses, std::vector<std::string>{"desk.local"});
  EXPECT_EQ(flat(r.entries), (std::vector<std::string>{"desk.local", "192.168.1.5", "172.20.0.1"}));
  EXPECT_THAT(r.log, testing::HasSubstr("\ninterface ips: [Ethernet] 192.168.1.5\n"));
  EXPECT_THAT(r.log, testing::HasSubstr("\ninterface ips: [Ethernet] 172.20.0.1\n"));
}

TEST(LocalAddressesTest, OtherAddressesStillGiveAnEntryAndALogLine) {
  const auto r =
      select({{"Ethernet", {"10.1.2.3"}}, {"Wi-Fi", {"169.254.7.7"}}, {"Docker", {"172.0.0.9"}}});
  ASSERT_EQ(r.entries.size(), 4u);
  EXPECT_EQ(r.entries[1].name, "Ethernet");
  EXPECT_TRUE(r.entries[1].addresses.empty());
  EXPECT_TRUE(r.entries[2].addresses.empty());
  EXPECT_EQ(flat(r.entries), (std::vector<std::string>{"desk.local", "172.0.0.9"}));
  // Each reported address is logged once, whether or not it was kept.
  EXPECT_EQ(count(r.log, "interface ips: ["), 3u);
}

TEST(LocalAddressesTest, VirtualAdaptersAreSkippedSilentlyByExactName) {
  const auto r = select({{"VMware Network Adapter VMnet8", {"192.168.80.1"}},
                         {"vEthernet (WSL)", {"172.28.0.1"}},
                         {"vmware lowercase", {"192.168.9.9"}}});
  // The lowercase "vmware" name is kept, so the adapter match is case-sensitive; the skipped
  // adapters never reach the log.
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[1].name, "vmware lowercase");
  EXPECT_EQ(count(r.log, "interface ips: ["), 1u);
  EXPECT_EQ(r.log.find("VMnet8"), std::string::npos);
}

TEST(LocalAddressesTest, NothingLeftMeansNoHostNameEntry) {
  // With no usable interface, not even the Local entry is produced.
  EXPECT_TRUE(select({}).entries.empty());
  EXPECT_TRUE(
      select({{"VMware VMnet1", {"192.168.1.1"}}, {"vEthernet", {"172.1.1.1"}}}).entries.empty());
  // An empty host name drops the Local entry but keeps the interface's own entry.
  const auto noHost = select({{"eth0", {"192.168.0.2"}}}, "");
  ASSERT_EQ(noHost.entries.size(), 1u);
  EXPECT_EQ(noHost.entries[0].name, "eth0");
}

}  // namespace
}  // namespace quillon
