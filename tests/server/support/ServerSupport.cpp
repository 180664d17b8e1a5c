/*
 * Starts or finds the Firebird server that the tests use, prepares databases reached through it,
 * runs the program against them and reads back what a run left behind. Server::get() has to come
 * before any connection, because it puts the server's credentials into the process environment;
 * ServerInstallation and Forwarder call it themselves. ServerInstallation first builds its
 * databases embedded and then rewrites the settings so that the program goes through the server by
 * the chosen Route. BackgroundRun owns a child process with its output, and Forwarder is one such
 * child standing between client and server. The shell script and the forwarder report back through
 * small files (port, password, state, counts) in a directory that each side knows.
 */
#include "ServerSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Regional.h"

namespace fs = std::filesystem;

namespace servertest {

namespace {

// Strips from the end only, so a port file holding just a newline becomes empty and load() reports
// that no server runs.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Inside single quotes the shell interprets nothing, so only the quote itself needs care: it
// closes the string, adds an escaped quote and opens the string again. The text a'b becomes
// 'a'\''b'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Uses the separators of default-constructed settings, so that StoredRun::dataOra and
// summaryText() show a moment in one and the same form.
std::string dataOra(double moment) {
    const platform::RegionalSettings defaults;
    return platform::formatDateTime(moment, defaults.dateSeparator, defaults.timeSeparator);
}

// The order here is the order of the values that outcomeOf() returns; reordering the names shifts
// every expectation that goes by position.
const char* const kOutcomeNames[] = {"ReportPlimAutoUltimoDep", "ReportPlimAutoUltimaDataOra",
                                     "ReportPlimAutoUltimoTot", "ReportPlimAutoUltimoTotVariaz",
                                     "ReportPlimAutoUltimoEsitoExpAvvenuto"};

}  // namespace

// ---- Server ----

Server& Server::get() {
    // Built at the first call and destroyed when the test program exits, which is when a server
    // started by load() is stopped.
    static Server server;
    // An empty directory_ marks a server that is not loaded yet; later calls return the same
    // object without reading the files again.
    if (server.directory_.empty()) server.load();
    return server;
}

void Server::load() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("REPORTPLIM_FBSERVER_DIR"); dir && *dir) {
        directory_ = dir;
    } else {
        // Run by hand, outside the CTest fixture: a server of our own for this program.
        const char* base = std::getenv("TMPDIR");
        // mkdtemp replaces the six X in place, hence a string of our own and not a constant.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/reportplim-fbserver-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        directory_ = pattern;
        // Set before the start, so that the destructor stops the server and removes the directory
        // even when the script fails halfway.
        ownServer_ = true;
        script("start");
    }
    password_ = testsupport::readFile(directory_ + "/password");
    const std::string port = trimmed(testsupport::readFile(directory_ + "/port"));
    if (password_.empty() || port.empty())
        throw std::runtime_error("No test server runs in " + directory_ +
                                 " (scripts/fbserver.sh start DIR)");
    port_ = std::stoi(port);
    // The Firebird client library falls back on these two variables when a connection names no
    // user or password. Existing values are overwritten, and child processes inherit the new ones.
    setenv("ISC_USER", "SYSDBA", 1);
    setenv("ISC_PASSWORD", password_.c_str(), 1);
}

// A server named by REPORTPLIM_FBSERVER_DIR belongs to whoever started it and is left running. For
// our own, a failing stop is swallowed, because an exception leaving a destructor would end the
// process.
Server::~Server() {
    if (!ownServer_) return;
    try {
        script("stop");
    } catch (...) {
    }
    // The overload with an error code reports a failure there instead of throwing.
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
}

// The first start passes no port, as none has been read yet. A later start adds the known one, for
// example "start '/tmp/x' 3051", so that connection strings already handed out stay valid after a
// stop and start.
void Server::script(const std::string& command) const {
    const std::string line = shellQuoted(testsupport::sourceDir() + "/scripts/fbserver.sh") + " " +
                             command + " " + shellQuoted(directory_) +
                             (command == "start" && port_ != 0 ? " " + std::to_string(port_) : "") +
                             " >/dev/null";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("scripts/fbserver.sh " + command + " failed");
}

// Tries a real TCP connection to the loopback address, and any failure to connect counts as not
// listening. SOCK_CLOEXEC keeps the probe out of programs started meanwhile by another thread.
bool Server::listening() const {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return accepted;
}

// Leaves port_, password_ and the directory as they are, so that start() can bring the server back
// under the same port.
void Server::stop() const {
    script("stop");
    // A test that believes the server gone while it still serves would prove nothing.
    if (listening()) throw std::runtime_error("the test server still listens after its stop");
}
void Server::start() const { script("start"); }

// ---- OtherServer ----

OtherServer::OtherServer(const std::vector<std::string>& environment) {
    // The entries go through "env" because the shell does not take a quoted 'NAME=value' word as
    // an assignment. They reach this one script and not the test process:
    // {"FBSERVER_WITHOUT_ZLIB=1"} gives env 'FBSERVER_WITHOUT_ZLIB=1' '.../fbserver.sh' start
    // 'DIR'.
    std::string line;
    for (const std::string& entry : environment) line += shellQuoted(entry) + " ";
    line = "env " + line + shellQuoted(testsupport::sourceDir() + "/scripts/fbserver.sh") +
           " start " + shellQuoted(directory_.path()) + " >/dev/null";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("scripts/fbserver.sh start failed for another server");
    // Kept in the object only: the environment still holds the shared server's password, so a
    // caller must put this one into the credentials it connects with.
    password_ = testsupport::readFile(directory_.file("password"));
    port_ = std::stoi(trimmed(testsupport::readFile(directory_.file("port"))));
}

// Members are destroyed after this body, so directory_ still exists while the script stops the
// server. A failure is only printed, since a destructor must not throw.
OtherServer::~OtherServer() {
    const std::string line = shellQuoted(testsupport::sourceDir() + "/scripts/fbserver.sh") +
                             " stop " + shellQuoted(directory_.path()) + " >/dev/null";
    if (std::system(line.c_str()) != 0) std::fprintf(stderr, "could not stop another server\n");
}

// ---- Reads ----

Rows query(const std::string& connectionString, const std::string& sql) {
    // Each call opens and closes a connection of its own, so it sees what was committed before it
    // and leaves no attachment behind.
    db::Connection connection;
    connection.open(connectionString, testsupport::testCredentials());
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement statement(connection, transaction);
    statement.setParamCheck(false);
    statement.setSql(sql);
    Rows rows;
    for (statement.execute(); !statement.eof(); statement.next()) {
        std::vector<std::string> row;
        for (unsigned i = 0; i < statement.fieldCount(); ++i) {
            const db::Column column = statement.field(i);
            // The marker keeps a NULL apart from an empty string, which would otherwise look alike
            // in the returned rows.
            row.push_back(column.isNull() ? std::string("<null>") : column.asText());
        }
        rows.push_back(std::move(row));
    }
    statement.close();
    // Ends the transaction without keeping changes; this helper is for reading.
    transaction.rollback();
    connection.close();
    return rows;
}

// ---- Forwarder ----

Forwarder::Forwarder() {
    // Starts the forwarder and returns once its port is known. The -1 means no file size limit. If
    // the wait below throws, the member run_ is destroyed all the same and takes the child down
    // with it.
    const std::string portFile = directory_.file("port");
    run_ = std::make_unique<BackgroundRun>(
        REPORTPLIM_FORWARDER, directory_.path(), -1,
        std::vector<std::string>{"--server-port", std::to_string(Server::get().port()),
                                 "--delay-ms", "0", "--max-seconds", "600", "--counts",
                                 directory_.file("counts"), "--port-file", portFile,
                                 "--state-file", directory_.file("state")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const std::string port = testsupport::readFile(portFile);
        // The final newline shows that the number is complete. Without this test a poll could
        // catch "30" of "3051\n" and use the wrong port.
        if (!port.empty() && port.back() == '\n') {
            port_ = std::stoi(port);
            return;
        }
        // Gives up early when the child has ended, so a forwarder that fails at once does not cost
        // the full 30 seconds.
        if (!run_->running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the forwarder did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Ends the forwarder to get its count, so it can be called once; afterwards run_ is empty and this
// method, freeze() and cut() throw.
long Forwarder::roundTrips() {
    if (!run_) throw std::runtime_error("the forwarder was stopped already");
    run_->kill(SIGTERM);
    // The counts file is read only after the process has ended, when nothing can be added to it
    // any more.
    run_->wait();
    run_.reset();
    const std::string counts = testsupport::readFile(directory_.file("counts"));
    const std::string key = "round_trips=";
    const std::size_t at = counts.find(key);
    if (at == std::string::npos) throw std::runtime_error("the forwarder counted nothing");
    // stol stops at the first character that is not a digit, so "round_trips=42\n" gives 42
    // whatever follows.
    return std::stol(counts.substr(at + key.size()));
}

void Forwarder::freeze() {
    control(SIGUSR1, "frozen");
}

void Forwarder::cut() {
    control(SIGUSR2, "cut");
}

// Sends the signal and returns only when the state file shows that the forwarder has acted on it,
// so a test can rely on the new state at once. The running number tells this answer from an
// earlier one of the same kind: freeze() and then cut() wait for "1 frozen\n" and "2 cut\n".
// Waiting each time also matters because equal signals that are still pending merge into one.
void Forwarder::control(int signal, const std::string& acknowledged) {
    if (!run_) throw std::runtime_error("the forwarder was stopped already");
    run_->kill(signal);
    const std::string expected = std::to_string(++controlSignals_) + " " + acknowledged + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (testsupport::readFile(directory_.file("state")) != expected) {
        if (!run_->running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the forwarder did not acknowledge " + acknowledged);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// ---- BackgroundRun ----

BackgroundRun::BackgroundRun(const std::string& program, const std::string& workingDirectory,
                             long long fileSizeLimit, const std::vector<std::string>& arguments) {
    // The pointers refer to the caller's strings, which outlive the fork. The list is complete
    // before it, so the child has nothing to allocate, and execv needs the closing null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int output[2];
    if (pipe(output) != 0) throw std::runtime_error("pipe failed");
    // A file in memory takes error output of any length, whereas a pipe nobody reads would block
    // the child once full. The close-on-exec flag does not pass to the copy that dup2 makes, so
    // standard error stays open in the program.
    errorFile_ = memfd_create("standard-error", MFD_CLOEXEC);
    if (errorFile_ < 0) throw std::runtime_error("memfd_create failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child leaves by _exit and not by exit, which would flush copied buffers and run the
    // static destructors, among them the one that stops our own server. Its codes appear as the
    // run's exitCode: 126 for the directory, 125 for the limit, 127 when the program could not be
    // started.
    if (pid_ == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(errorFile_, STDERR_FILENO);
        close(output[0]);
        close(output[1]);
        if (chdir(workingDirectory.c_str()) != 0) _exit(126);
        // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of killing the
        // program, which can then handle it like a full disk.
        if (fileSizeLimit >= 0) {
            // An ignored signal stays ignored in the program that exec starts.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            // Read first to keep the hard limit: only the soft one changes.
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        // Takes a path, not a name to search for, and after chdir a relative path counts from the
        // working directory.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // As long as the parent held this end open, the read in wait() would not see the end of the
    // output.
    close(output[1]);
    output_ = output[0];
}

// A run that is still going is killed and reaped, so a failing test leaves neither a running
// program nor a zombie.
BackgroundRun::~BackgroundRun() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    // Still open when running() noticed the end and wait() was not called.
    if (output_ >= 0) close(output_);
    if (errorFile_ >= 0) close(errorFile_);
}

// Does not block. When it finds the process ended it has also reaped it, and the status cannot be
// fetched twice, so the exit code is stored here and wait() then skips its own waitpid.
bool BackgroundRun::running() {
    if (reaped_) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done != pid_) return true;
    reaped_ = true;
    // A death by signal becomes 128 plus its number, as in a shell: SIGKILL, number 9, gives 137.
    if (WIFEXITED(status))
        result_.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result_.exitCode = 128 + WTERMSIG(status);
    return false;
}

void BackgroundRun::kill(int signal) {
    // Once reaped, the process id may belong to another process, so the signal is dropped.
    if (!reaped_) ::kill(pid_, signal);
}

// Follows the links in /proc, which show absolute, resolved paths, and compares them as text: a
// relative path or one through a symbolic link does not match. A descriptor closed in the middle
// of the search gives an empty link and is passed over.
bool BackgroundRun::hasOpen(const std::string& path) const {
    if (reaped_) return false;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable).string() == path) return true;
    }
    return false;
}

testsupport::ProgramRun BackgroundRun::wait() {
    // The program writes only its error report, far less than a pipe holds: reading after the
    // end cannot block it.
    if (output_ >= 0) {
        // Reads until every holder of the write end has closed it, and only then collects the exit
        // status.
        char buffer[4096];
        for (ssize_t got; (got = read(output_, buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            result_.standardOutput.append(buffer, static_cast<std::size_t>(got));
        }
        close(output_);
        output_ = -1;
    }
    // Skipped when running() has already reaped the process. Together with the -1 set on both
    // descriptors this lets wait() be called again and return the same result.
    if (!reaped_) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        if (WIFEXITED(status))
            result_.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result_.exitCode = 128 + WTERMSIG(status);
    }
    if (errorFile_ >= 0) {
        char buffer[4096];
        off_t at = 0;
        // The child shares the file position, which stands at the end of what it wrote, so the
        // read gives its own offset and starts from 0.
        for (ssize_t got; (got = pread(errorFile_, buffer, sizeof buffer, at)) > 0; at += got)
            error_.append(buffer, static_cast<std::size_t>(got));
        close(errorFile_);
        errorFile_ = -1;
    }
    return result_;
}

// ---- Installation ----

const char* routeName(Route route) {
    switch (route) {
    case Route::ConnectionString: return "ConnectionStrings";
    case Route::ServerKeys: return "ServerKeysInSettings";
    case Route::DatiIni: return "DatiIniWithAlias";
    }
    return "Unknown";
}

// Only the connection string route gets a folder of its own. The other two share the server's
// alias folder, emptied here, so two such roots must not exist at the same time.
InstallationRoot::InstallationRoot(Route route) {
    if (route == Route::ConnectionString) {
        path_ = temp_.path();
        return;
    }
    // The aliases name fixed files: the installation goes where they point.
    path_ = Server::get().aliasRoot();
    aliased_ = true;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    fs::create_directories(path_);
}

InstallationRoot::~InstallationRoot() {
    // The temporary folder is left to temp_; only the alias folder has to be removed by hand.
    if (!aliased_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

// The root, once the server's credentials are in the environment that the embedded helpers use.
const std::string& withServerCredentials(const std::string& root) {
    // Called from the initializer list of ServerInstallation, since the variables must be set
    // before installation_ is constructed.
    Server::get();
    return root;
}

// The keys must be whole lines ending in "\r\n"; they land in the [CONFIG] section because nothing
// follows them.
std::string settingsFile(const std::string& keys) {
    return "[CONFIG]\r\nUtente=" + std::to_string(testsupport::Installation::kUser) +
           "\r\nDitta=" + testsupport::Installation::kDitta + "\r\n" + keys;
}

// A folder of its own for each database path, holding only the "dati.ini" that names the
// server and the alias: the file itself is reached through the alias.
std::string datiIniPath(const std::string& root, const std::string& name) {
    const std::string folder = root + "/dati-" + name;
    fs::create_directories(folder);
    testsupport::writeFile(folder + "/dati.ini", "[CONFIG]\r\nNome Server=" +
                                                     Server::get().host() +
                                                     "\r\nAlias=plim_" + name + "\r\n");
    // No database is created at this path. For "crm" the result is ROOT/dati-crm/crm.fdb, next to
    // a dati.ini that names the alias plim_crm.
    return folder + "/" + name + ".fdb";
}

}  // namespace

ServerInstallation::ServerInstallation(const std::string& root, Route route)
    : installation_(withServerCredentials(root)) {
    // Two steps: the settings file says how the user database is reached, then entries in the
    // databases themselves say where the other three are.
    const Server& server = Server::get();
    // Still embedded: the server has not opened these files yet.
    switch (route) {
    case Route::ConnectionString:
        installation_.writeSettings(
            settingsFile("PercorsoDatabase=" + server.remote(installation_.userDb()) + "\r\n"));
        break;
    case Route::ServerKeys:
        // A server named with a path would give the Windows named-pipe form, which a Linux
        // server cannot open: on this platform the server keys name an alias.
        installation_.writeSettings(
            settingsFile("Nome Server=" + server.host() + "\r\nAlias=plim_user\r\n"));
        break;
    case Route::DatiIni:
        installation_.writeSettings(
            settingsFile("Nome Server=" + server.host() + "\r\nAlias=plim_user\r\n"));
        break;
    }
    // The settings of ServerKeys and DatiIni are the same; the difference is here. Only DatiIni
    // gives paths whose folder holds a dati.ini, while ServerKeys uses full connection strings for
    // these three, as ConnectionString does.
    if (route == Route::DatiIni) {
        installation_.setVelmo("Archivio", datiIniPath(root, "brevan"));
        installation_.setVelmo("Archiviosol", datiIniPath(root, "cormel"));
        installation_.setTabX("ArchivioCRM", datiIniPath(root, "crm"));
    } else {
        installation_.setVelmo("Archivio", server.remote(installation_.brevanDb()));
        installation_.setVelmo("Archiviosol", server.remote(installation_.cormelDb()));
        installation_.setTabX("ArchivioCRM", server.remote(installation_.crmDb()));
    }
}

ServerInstallation::~ServerInstallation() = default;

void ServerInstallation::brevanSql(const std::vector<std::string>& statements) const {
    testsupport::executeSql(brevan(), statements);
}

// One block inserts all the parcels in a single statement. Each N gets a document, a parcel that
// refers to it by number, and an article whose BAR10 equals the parcel's PRODCOLLO. First 1 and
// count 3 give N from 1 to 3; count 0 gives an upper bound of 0 and inserts nothing. Ranges of
// separate calls should not overlap, because the numbers serve as IDs.
std::string parcelsSql(int first, int count) {
    const std::string from = std::to_string(first);
    const std::string to = std::to_string(first + count - 1);
    return "EXECUTE BLOCK AS DECLARE N INTEGER; BEGIN N = " + from + "; WHILE (N <= " + to +
           ") DO BEGIN "
           "INSERT INTO INDOC (ID, NUMERODOC, DATADOC, DATAARRIVOMERCE, CAUSALE) VALUES "
           "(:N, 'DOC' || :N, '2024-01-02', '2024-01-03', 'Arrivo da giacenza G'); "
           "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO, "
           "SOSPESO, CODICEDOCUMENTOINGRESSO) VALUES (:N, 'BC' || :N, '" +
           std::string(testsupport::Installation::kDepositante) +
           "', 'P' || :N, 1, 0, :N); "
           "INSERT INTO MIRVOCOD (BAR10, DESCRIPTION, VALUEPAIR) VALUES "
           "('P' || :N, 'Articolo ' || :N, 12.5); "
           "N = N + 1; END END";
}

void ServerInstallation::addParcels(int first, int count) const {
    brevanSql({parcelsSql(first, count)});
}

// The trigger's body is empty, so the stored headers do not change; what counts is that the table
// has an insert trigger. A second call on the same database fails, as CREATE TRIGGER refuses a
// name in use.
void ServerInstallation::exportByReadingBack() const {
    brevanSql({"CREATE TRIGGER TEST_HEADER_AI FOR LOGREPORTPLIMT AFTER INSERT AS BEGIN END"});
}

// Changes the Archivio entry alone, so the other databases keep their direct way to the server.
void ServerInstallation::routeBrevanThrough(const Forwarder& forwarder) {
    installation_.setVelmo("Archivio", forwarder.remote(installation_.brevanDb()));
}

// The inner select finds the code of an existing entry without a user, and MATCHING then updates
// that row. With no such entry the generator supplies a new code and the row is inserted. If the
// name occurs twice, FIRST 1 changes only one of them.
void ServerInstallation::setTabX(const std::string& name, const std::string& value) const {
    brevanSql({"UPDATE OR INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES ("
               "COALESCE((SELECT FIRST 1 CODICE FROM TABX WHERE NOME = " +
               testsupport::sqlText(name) +
               " AND UTENTE IS NULL), GEN_ID(CODICETABXCOUNTER, 1)), " +
               testsupport::sqlText(name) + ", " + testsupport::sqlText(value) +
               ", NULL) MATCHING (CODICE)"});
}

std::vector<StoredRun> ServerInstallation::storedRuns() const {
    db::Connection connection;
    connection.open(brevan(), testsupport::testCredentials());
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement select(connection, transaction);
    // The four counts per header show whether its rows are numbered without gaps or repeats: rows
    // 1, 2, 3 give 3 rows, 3 distinct, first 1 and last 3, while 1, 2, 2 give 3 rows but 2
    // distinct. Aliases end in an underscore to stay clear of SQL words such as DISTINCT.
    select.setSql(
        "SELECT T.ID, T.DATAORA, T.DEPOSITANTE, T.NUMERORECORDTOT, T.NUMERORECORDVARIAZ, "
        "(SELECT COUNT(*) FROM LOGREPORTPLIMR R WHERE R.LOGREPORTPLIMT_ID = T.ID) AS ROWS_, "
        "(SELECT COUNT(DISTINCT NRIGA) FROM LOGREPORTPLIMR R WHERE R.LOGREPORTPLIMT_ID = T.ID) "
        "AS DISTINCT_, "
        "(SELECT MIN(NRIGA) FROM LOGREPORTPLIMR R WHERE R.LOGREPORTPLIMT_ID = T.ID) AS FIRST_, "
        "(SELECT MAX(NRIGA) FROM LOGREPORTPLIMR R WHERE R.LOGREPORTPLIMT_ID = T.ID) AS LAST_ "
        "FROM LOGREPORTPLIMT T ORDER BY T.ID");
    std::vector<StoredRun> runs;
    for (select.execute(); !select.eof(); select.next()) {
        StoredRun run;
        run.id = select.field(0u).asInteger();
        run.moment = select.field(1u).asDateTime();
        run.dataOra = dataOra(run.moment);
        run.depositante = select.field(2u).asText();
        run.tot = select.field(3u).asInteger();
        run.variaz = select.field(4u).asInteger();
        run.rows = select.field(5u).asInteger();
        run.distinctRows = select.field(6u).asInteger();
        run.firstRow = select.field(7u).asInteger();
        run.lastRow = select.field(8u).asInteger();
        runs.push_back(run);
    }
    select.close();
    transaction.rollback();
    connection.close();
    return runs;
}

std::int32_t ServerInstallation::orphanRows() const {
    // Counts detail rows whose header does not exist. COUNT returns one row even for an empty
    // table, and at() would throw if it did not.
    return std::stoi(query(brevan(),
                           "SELECT COUNT(*) FROM LOGREPORTPLIMR R WHERE NOT EXISTS "
                           "(SELECT 1 FROM LOGREPORTPLIMT T WHERE T.ID = R.LOGREPORTPLIMT_ID)")
                         .at(0)
                         .at(0));
}

std::vector<std::string> outcomeOf(const std::string& connectionString) {
    std::string names;
    for (const char* name : kOutcomeNames)
        names += (names.empty() ? "" : ", ") + testsupport::sqlText(name);
    const Rows rows = query(connectionString, "SELECT NOME, TESTO FROM TABX WHERE UTENTE IS NULL "
                                              "AND NOME IN (" + names + ")");
    std::vector<std::string> values;
    for (const char* name : kOutcomeNames) {
        std::string value = "<none>";
        for (const std::vector<std::string>& row : rows)
            if (row[0] == name) value = value == "<none>" ? row[1] : "<duplicate>";
        values.push_back(value);
    }
    return values;
}

std::vector<std::string> ServerInstallation::outcome() const { return outcomeOf(brevan()); }

std::vector<std::string> ServerInstallation::exportFiles() const {
    std::vector<std::string> names;
    // With an error code a missing export folder gives an empty list instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(exportDir(), error))
        names.push_back(entry.path().filename().string());
    // A directory lists its entries in no fixed order; sorting makes two lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Sums the inserts of the program's attachments from the monitoring tables, which also count rows
// not committed yet. The polling connection is left out, and COALESCE turns the NULL of no
// matching attachment into 0. The pattern has no wildcard at its end, so the process name must end
// in ReportPlim.
const char* const kRowsBeingInserted =
    "SELECT COALESCE(SUM(R.MON$RECORD_INSERTS), 0) FROM MON$ATTACHMENTS A "
    "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = A.MON$STAT_ID "
    "WHERE A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
    "AND A.MON$REMOTE_PROCESS LIKE '%ReportPlim'";

}  // namespace

std::string ServerInstallation::programCopy() const {
    // The program reads its settings file from its own folder.
    const std::string copy =
        installation_.programDir() + fs::path(testsupport::programPath()).filename().string();
    // Copied on first use only, so all runs of one installation share the same program file.
    if (!fs::exists(copy)) {
        fs::copy_file(testsupport::programPath(), copy);
        fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
    }
    return copy;
}

testsupport::ProgramRun ServerInstallation::run(const std::vector<std::string>& environment) const {
    return testsupport::runProgram(programCopy(), installation_.programDir(), environment);
}

// The object is built directly in the caller's variable, so no temporary is destroyed on the way,
// which would kill the process just started.
BackgroundRun ServerInstallation::start(long long fileSizeLimit) const {
    return BackgroundRun(programCopy(), installation_.programDir(), fileSizeLimit);
}

BackgroundRun ServerInstallation::start(const std::vector<std::string>& arguments) const {
    return BackgroundRun(programCopy(), installation_.programDir(), -1, arguments);
}

testsupport::ProgramOutput ServerInstallation::runWith(const std::vector<std::string>& arguments,
                                                       bool terminal) const {
    testsupport::RunOptions options;
    options.arguments = arguments;
    options.workingDirectory = installation_.programDir();
    options.terminal = terminal;
    return testsupport::runProgramWith(programCopy(), options);
}

// True while the run holds open a file whose name starts with a dot and contains ".csv":
// ".a.csv.tmp" qualifies, "a.csv" does not. Asking hasOpen() as well rules out a file left by an
// earlier run.
bool ServerInstallation::writingCsv(BackgroundRun& run) const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(exportDir(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.' && name.find(".csv") != std::string::npos &&
            run.hasOpen(entry.path().string()))
            return true;
    }
    return false;
}

// ---- Runs ----

std::int64_t waitForAssembly(const ServerInstallation& installation, BackgroundRun& run,
                             std::int64_t from, std::int64_t to, int timeoutSeconds) {
    // One connection for all polls: each poll is a transaction of its own, which takes a new
    // snapshot of the monitoring tables, and costs far less than a new connection.
    db::Connection connection;
    // Waits until the program has inserted between from and to rows and returns the count, or -1
    // if the program ends, the count jumps past to, or time runs out. With 100 and 500, polls of
    // 0, 40 and 180 return 180; 40 followed by 620 returns -1.
    connection.open(installation.brevan(), testsupport::testCredentials());
    db::Transaction transaction(connection);
    db::Statement poll(connection, transaction);
    poll.setParamCheck(false);
    poll.setSql(kRowsBeingInserted);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::int64_t inserted = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!run.running()) break;
        transaction.start();
        poll.execute();
        const std::int64_t now = poll.field(0u).asInt64();
        poll.close();
        // Without ending the transaction the next poll would see the same monitoring snapshot, and
        // the count would stand still.
        transaction.rollback();
        if (now > to) break;
        if (now >= from) {
            inserted = now;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    connection.close();
    return inserted;
}

// Gathers what a run leaves in the database and on disk, to compare the state before and after.
// The parts are read one after another over separate connections, so they fit together only while
// no run is changing them.
Aftermath aftermathOf(const ServerInstallation& installation) {
    Aftermath aftermath;
    for (const StoredRun& run : installation.storedRuns()) aftermath.runIds.push_back(run.id);
    aftermath.outcome = installation.outcome();
    aftermath.summary = testsupport::readFile(installation.summaryPath());
    aftermath.exportFiles = installation.exportFiles();
    return aftermath;
}

// GoogleTest finds this function by the type's namespace and uses it in failure messages. The
// summary text is not printed.
void PrintTo(const Aftermath& aftermath, std::ostream* out) {
    *out << "runs";
    for (auto id : aftermath.runIds) *out << " " << id;
    *out << "; outcome";
    for (const auto& value : aftermath.outcome) *out << " " << value;
    *out << "; files";
    for (const auto& name : aftermath.exportFiles) *out << " " << name;
}

// Builds the summary expected for a stored run, with Windows line ends; the last line depends on
// exported, not on anything in the run.
std::string summaryText(const StoredRun& run, bool exported) {
    return "Riepilogo ultima elaborazione report PLIM:\r\nDEPOSITANTE: " + run.depositante +
           "\r\nDATA ORA: " + run.dataOra + "\r\nTOTALE COLLI: " + std::to_string(run.tot) +
           "\r\nTOTALE VARIAZIONI: " + std::to_string(run.variaz) + "\r\nAVVENUTO EXPORT: " +
           (exported ? "Si" : "No") + "\r\n";
}

// The wording depends on where the client library notices the loss, while reading, writing or
// connecting, so any one of the texts is enough. The search is case-sensitive.
bool namesLostConnection(const std::string& report) {
    for (const char* text : {"Error reading data from the connection",
                             "Error writing data to the connection", "connection shutdown",
                             "Connection lost to database", "Unable to complete network request"})
        if (report.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace servertest
