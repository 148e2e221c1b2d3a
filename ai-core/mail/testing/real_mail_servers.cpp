#include "mail/testing/real_mail_servers.hpp"

#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/http/testing/closed_port.hpp"
#include "mail/testing/mail_test_servers.hpp"

namespace zelt::mail::testing {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPostfixMaster = "/usr/lib/postfix/sbin/master";
constexpr const char* kDovecot = "/usr/sbin/dovecot";
constexpr const char* kDovecotDh = "/usr/share/dovecot/dh.pem";
constexpr std::chrono::seconds kStartLimit{60};
constexpr std::chrono::seconds kStopLimit{20};

// The owner of the maildirs: an unprivileged account that both servers switch to when they touch
// mail (neither delivers or serves mail as root).
struct MailOwner {
  uid_t uid = 65534;
  gid_t gid = 65534;
};
MailOwner mail_owner() {
  MailOwner owner;
  if (const passwd* nobody = ::getpwnam("nobody")) {
    owner.uid = nobody->pw_uid;
    owner.gid = nobody->pw_gid;
  }
  return owner;
}

std::string local_part(std::string_view address) { return std::string(address.substr(0, address.find('@'))); }

void write_text(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

std::string tail_of(const fs::path& path, std::size_t bytes) {
  const std::string text = read_text(path);
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

void own(const fs::path& path, const MailOwner& owner) { (void)::chown(path.c_str(), owner.uid, owner.gid); }

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::expected<base::Process, std::string> start_server(std::string program, std::vector<std::string> arguments,
                                                       const fs::path& output) {
  base::ProcessCommand command;
  command.program = std::move(program);
  command.arguments = std::move(arguments);
  command.creation_flags = base::kCreateNoWindow;  // its own process group, ended as a whole
  command.end_at_exit = true;
  command.stdin_mode = base::Stdio::null();
  command.stdout_mode = base::Stdio::append_to(output);
  command.stderr_mode = base::Stdio::merge_with_stdout();
  auto started = base::Process::start(command);
  if (!started) return std::unexpected(started.error().message);
  return std::move(*started);
}

void stop_server(std::optional<base::Process>& process) {
  if (!process) return;
  (void)process->terminate();
  auto ended = process->wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(kStopLimit));
  if (!ended || !*ended) {
    (void)process->kill();
    (void)process->wait();
  }
  process.reset();
}

}  // namespace

std::optional<std::string> real_mail_servers_unavailable() {
  for (const char* program : {kPostfixMaster, kDovecot, kDovecotDh})
    if (!fs::exists(program))
      return fmt::format("{} is missing: scripts/setup installs postfix and dovecot-imapd", program);
  if (::geteuid() != 0) return std::string("postfix and dovecot start as root; these tests run as root");
  return std::nullopt;
}

std::expected<std::unique_ptr<RealMailServers>, std::string> RealMailServers::start(std::vector<MailboxUser> users) {
  if (auto missing = real_mail_servers_unavailable()) return std::unexpected(*missing);
  std::unique_ptr<RealMailServers> servers(new RealMailServers());
  std::string pattern = "/var/tmp/zelt-mail-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::string("mkdtemp under /var/tmp failed"));
  servers->folder_ = pattern;
  // The servers' own users must reach the configuration, the sockets and the maildirs.
  fs::permissions(servers->folder_, fs::perms(0755));
  servers->smtp_port_ = http::testing::free_loopback_port();
  servers->smtps_port_ = http::testing::free_loopback_port();
  servers->imap_port_ = http::testing::free_loopback_port();
  servers->imaps_port_ = http::testing::free_loopback_port();
  if (auto failed = servers->write_configuration(users)) return std::unexpected(*failed);

  const fs::path& folder = servers->folder_;
  auto dovecot = start_server(kDovecot, {"-F", "-c", (folder / "dovecot" / "dovecot.conf").string()},
                              folder / "dovecot" / "output.log");
  if (!dovecot) return std::unexpected("dovecot: " + dovecot.error());
  servers->dovecot_.emplace(std::move(*dovecot));
  auto postfix = start_server(kPostfixMaster, {"-c", (folder / "postfix").string(), "-d"}, folder / "postfix" / "output.log");
  if (!postfix) return std::unexpected("postfix: " + postfix.error());
  servers->postfix_.emplace(std::move(*postfix));

  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  for (;;) {
    if (accepts(servers->smtp_port_) && accepts(servers->smtps_port_) && accepts(servers->imap_port_) &&
        accepts(servers->imaps_port_))
      return servers;
    const bool ended = servers->dovecot_->has_exited() || servers->postfix_->has_exited();
    if (ended || std::chrono::steady_clock::now() > until)
      return std::unexpected(fmt::format("the mail servers did not come up ({}):\n{}",
                                         ended ? "a server ended" : "time-out", servers->logs()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<std::string> RealMailServers::write_configuration(const std::vector<MailboxUser>& users) {
  const MailOwner owner = mail_owner();
  const fs::path dovecot = folder_ / "dovecot";
  const fs::path postfix = folder_ / "postfix";
  const fs::path mail = folder_ / "mail";
  std::error_code ec;
  for (const fs::path& made : {dovecot, postfix, mail, postfix / "data"}) fs::create_directories(made, ec);
  if (ec) return "cannot make the server folders: " + ec.message();
  own(mail, owner);

  const TestCertificate& made = test_certificate();
  certificate_ = folder_ / "cert.pem";
  fs::copy_file(made.certificate, certificate_, fs::copy_options::overwrite_existing, ec);
  fs::copy_file(made.key, folder_ / "key.pem", fs::copy_options::overwrite_existing, ec);
  if (ec) return "cannot copy the test certificate: " + ec.message();

  std::string passwords;
  std::string mailboxes;
  for (const MailboxUser& user : users) {
    if (!user.password.empty()) passwords += fmt::format("{}:{{PLAIN}}{}\n", user.address, user.password);
    mailboxes += fmt::format("{} {}/Maildir/\n", user.address, local_part(user.address));
    for (const char* part : {"", "/tmp", "/new", "/cur"}) {
      const fs::path box = mail / local_part(user.address);
      fs::create_directories(box / (std::string("Maildir") + part), ec);
      own(box, owner);
      own(box / (std::string("Maildir") + part), owner);
    }
  }
  // Mail for any other address of the domain lands in one box of its own.
  mailboxes += fmt::format("@{} catchall/Maildir/\n", kRealMailDomain);
  write_text(dovecot / "users", passwords);
  write_text(postfix / "vmailbox", mailboxes);

  const std::string d = folder_.string();
  write_text(dovecot / "dovecot.conf", fmt::format(R"(protocols = imap
listen = 127.0.0.1
base_dir = {0}/dovecot/run
state_dir = {0}/dovecot/state
instance_name = zelt-test-{1}
log_path = {0}/dovecot/dovecot.log
ssl = yes
ssl_cert = <{0}/cert.pem
ssl_key = <{0}/key.pem
ssl_dh = <{2}
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
mail_location = maildir:{0}/mail/%n/Maildir
first_valid_uid = {3}
last_valid_uid = {3}
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {0}/dovecot/users
}}
userdb {{
  driver = static
  args = uid={3} gid={4} home={0}/mail/%n
}}
service imap-login {{
  inet_listener imap {{
    address = 127.0.0.1
    port = {5}
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {6}
    ssl = yes
  }}
}}
service auth {{
  unix_listener {0}/dovecot/auth-postfix {{
    mode = 0666
  }}
}}
)",
                                                   d, imap_port_, kDovecotDh, owner.uid, owner.gid, imap_port_,
                                                   imaps_port_));
  write_text(postfix / "main.cf", fmt::format(R"(compatibility_level = 3.6
queue_directory = {0}/postfix/queue
data_directory = {0}/postfix/data
command_directory = /usr/sbin
daemon_directory = /usr/lib/postfix/sbin
shlib_directory = /usr/lib/postfix
meta_directory = /etc/postfix
mail_owner = postfix
setgid_group = postdrop
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = mail.{1}
mydomain = {1}
myorigin = {1}
mydestination =
local_transport = error:5.1.1 no local delivery
default_transport = error:5.7.1 no delivery outside the test domain
relayhost =
alias_maps =
alias_database =
virtual_mailbox_domains = {1}
virtual_mailbox_base = {0}/mail
virtual_mailbox_maps = texthash:{0}/postfix/vmailbox
virtual_uid_maps = static:{2}
virtual_gid_maps = static:{3}
virtual_minimum_uid = 1
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = {0}/dovecot/auth-postfix
smtpd_tls_cert_file = {0}/cert.pem
smtpd_tls_key_file = {0}/key.pem
smtpd_tls_security_level = may
smtpd_tls_auth_only = no
smtpd_relay_restrictions = permit_sasl_authenticated, reject_unauth_destination
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
smtpd_error_sleep_time = 0
local_header_rewrite_clients =
always_add_missing_headers = no
maillog_file = {0}/postfix/maillog
)",
                                              d, kRealMailDomain, owner.uid, owner.gid));
  // Only the services a delivery into the maildirs needs, none in a chroot; the two listeners
  // are bound to the loopback address.
  write_text(postfix / "master.cf", fmt::format(R"(127.0.0.1:{0} inet n - n - - smtpd
127.0.0.1:{1} inet n - n - - smtpd -o smtpd_tls_wrappermode=yes
pickup unix n - n 60 1 pickup
cleanup unix n - n - 0 cleanup
qmgr unix n - n 300 1 qmgr
tlsmgr unix - - n 1000? 1 tlsmgr
rewrite unix - - n - - trivial-rewrite
bounce unix - - n - 0 bounce
defer unix - - n - 0 bounce
trace unix - - n - 0 bounce
verify unix - - n - 1 verify
flush unix n - n 1000? 0 flush
proxymap unix - - n - - proxymap
showq unix n - n - - showq
error unix - - n - - error
retry unix - - n - - error
discard unix - - n - - discard
virtual unix - n n - - virtual
anvil unix - - n - 1 anvil
scache unix - - n - 1 scache
postlog unix-dgram n - n - 1 postlogd
)",
                                                smtp_port_, smtps_port_));
  // The queue folders with the owners and modes postfix's own set-up gives them (made here:
  // "postfix check" would take seconds).
  const passwd* account = ::getpwnam("postfix");
  const group* postdrop = ::getgrnam("postdrop");
  if (!account || !postdrop) return std::string("the postfix user or the postdrop group is missing");
  const fs::path queue = postfix / "queue";
  fs::create_directories(queue / "pid", ec);
  const struct {
    const char* name;
    bool postdrop_group;
    unsigned mode;
  } folders[] = {{"active", false, 0700}, {"bounce", false, 0700},  {"corrupt", false, 0700}, {"defer", false, 0700},
                 {"deferred", false, 0700}, {"flush", false, 0700}, {"hold", false, 0700},    {"incoming", false, 0700},
                 {"private", false, 0700}, {"saved", false, 0700},  {"trace", false, 0700},   {"maildrop", true, 01730},
                 {"public", true, 02710}};
  for (const auto& folder : folders) {
    const fs::path made = queue / folder.name;
    fs::create_directories(made, ec);
    (void)::chown(made.c_str(), account->pw_uid, folder.postdrop_group ? postdrop->gr_gid : 0);
    (void)::chmod(made.c_str(), folder.mode);
  }
  (void)::chown((postfix / "data").c_str(), account->pw_uid, 0);
  if (ec) return "cannot make the postfix queue: " + ec.message();
  return std::nullopt;
}

RealMailServers::~RealMailServers() {
  stop();
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

void RealMailServers::stop() {
  stop_server(postfix_);
  stop_server(dovecot_);
}

fs::path RealMailServers::maildir(std::string_view address) const {
  return folder_ / "mail" / local_part(address) / "Maildir";
}

void RealMailServers::deliver(std::string_view address, std::string_view message) const {
  static int sequence = 0;
  const MailOwner owner = mail_owner();
  const fs::path box = maildir(address);
  const std::string name = fmt::format("{}.P{}Q{}.zelt-test", ::time(nullptr), ::getpid(), ++sequence);
  write_text(box / "tmp" / name, message);
  own(box / "tmp" / name, owner);
  fs::rename(box / "tmp" / name, box / "new" / name);
}

std::vector<std::string> RealMailServers::messages(std::string_view address) const {
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  std::error_code ec;
  for (const char* part : {"new", "cur"})
    for (const auto& entry : fs::directory_iterator(maildir(address) / part, ec))
      if (entry.is_regular_file(ec)) files.emplace_back(entry.last_write_time(ec), entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(read_text(file.second));
  return out;
}

std::size_t RealMailServers::seen_count(std::string_view address) const {
  std::size_t seen = 0;
  std::error_code ec;
  // A maildir keeps the flags in the file name after ":2,"; S is \Seen.
  for (const auto& entry : fs::directory_iterator(maildir(address) / "cur", ec)) {
    const std::string name = entry.path().filename().string();
    const std::size_t info = name.rfind(":2,");
    if (info != std::string::npos && name.find('S', info) != std::string::npos) ++seen;
  }
  return seen;
}

std::vector<std::string> RealMailServers::wait_for_messages(std::string_view address, std::size_t count,
                                                            std::chrono::seconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto found = messages(address);
    if (found.size() >= count || std::chrono::steady_clock::now() > until) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string RealMailServers::logs() const {
  return fmt::format("--- postfix ---\n{}{}\n--- dovecot ---\n{}{}", tail_of(folder_ / "postfix" / "output.log", 2000),
                     tail_of(folder_ / "postfix" / "maillog", 4000), tail_of(folder_ / "dovecot" / "output.log", 2000),
                     tail_of(folder_ / "dovecot" / "dovecot.log", 4000));
}

}  // namespace zelt::mail::testing
