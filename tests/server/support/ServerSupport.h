#pragma once
// The private Firebird server of the server tests (scripts/fbserver.sh) and what the tests need
// around it: installations whose databases the program reaches through it, reads over TCP, and
// the program run in the background so that a test can act while a run is under way.
//
// While the server has a database file open, nothing may open that file embedded: once an
// installation is switched to the server, every read and write of a test goes through TCP.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Installation.h"
#include "ProgramRunner.h"
#include "TestDatabases.h"

namespace servertest {

class Server {
public:
    // The server whose folder REPORTPLIM_FBSERVER_DIR names (the CTest fixture's); without it,
    // one started for this test program in a folder of its own and stopped at exit. Sets
    // ISC_USER and ISC_PASSWORD of this process to the server's test user, which the program
    // inherits (embedded connections do not check the password).
    static Server& get();

    int port() const noexcept { return port_; }
    std::string host() const { return "localhost/" + std::to_string(port_); }
    std::string remote(const std::string& path) const { return host() + ":" + path; }
    const std::string& directory() const noexcept { return directory_; }
    const std::string& password() const noexcept { return password_; }
    // The folder whose db/ holds the files of the aliases plim_user, plim_brevan, plim_cormel
    // and plim_crm.
    std::string aliasRoot() const { return directory_ + "/aliased"; }

    void stop() const;   // throws when the port still accepts connections afterwards
    void start() const;  // on the same port
    bool listening() const;

    ~Server();

private:
    Server() = default;
    void load();
    void script(const std::string& command) const;

    std::string directory_;
    std::string password_;
    int port_ = 0;
    bool ownServer_ = false;
};

// A server apart from the shared one, for a configuration the shared one has not: started in a
// temporary folder of its own with extra environment entries for scripts/fbserver.sh
// ("FBSERVER_WIRE_COMPRESSION=true"), stopped and removed when the object goes. Its databases
// must be files no other server has open.
class OtherServer {
public:
    explicit OtherServer(const std::vector<std::string>& environment);
    ~OtherServer();
    OtherServer(const OtherServer&) = delete;
    OtherServer& operator=(const OtherServer&) = delete;

    std::string remote(const std::string& path) const {
        return "localhost/" + std::to_string(port_) + ":" + path;
    }
    const std::string& password() const noexcept { return password_; }

private:
    testsupport::TempDir directory_;
    std::string password_;
    int port_ = 0;
};

// Stops the server and starts it again when it goes, also when the test fails in between.
class ServerStopped {
public:
    ServerStopped() { Server::get().stop(); }
    ~ServerStopped() { Server::get().start(); }
    ServerStopped(const ServerStopped&) = delete;
    ServerStopped& operator=(const ServerStopped&) = delete;
};

// Rows of a query on any connection string, each value as text ("<null>" for NULL).
using Rows = std::vector<std::vector<std::string>>;
Rows query(const std::string& connectionString, const std::string& sql);
// The five outcome parameters of TABX of a Brevan database on any connection string, as
// ServerInstallation::outcome gives them.
std::vector<std::string> outcomeOf(const std::string& connectionString);
// The statement that ServerInstallation::addParcels runs, for an installation of one's own.
std::string parcelsSql(int first, int count);

// The program started in the background, its standard output collected at wait().
class BackgroundRun {
public:
    // fileSizeLimit (bytes, when not negative): the largest file the program may write, with
    // SIGXFSZ ignored, so that a write beyond it fails as on a full disk. The databases, written
    // by the server, are not limited.
    BackgroundRun(const std::string& program, const std::string& workingDirectory,
                  long long fileSizeLimit = -1, const std::vector<std::string>& arguments = {});
    ~BackgroundRun();  // kills and reaps a run still going
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    bool running();
    void kill(int signal);
    pid_t pid() const noexcept { return pid_; }
    // Whether the process has the file open (by path).
    bool hasOpen(const std::string& path) const;
    testsupport::ProgramRun wait();
    // What the program wrote on standard error, complete once wait() returned.
    const std::string& standardError() const noexcept { return error_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int errorFile_ = -1;  // an unnamed file: it never fills up as a pipe would
    std::string error_;
    bool reaped_ = false;
    testsupport::ProgramRun result_;
};

// The benchmark's forwarder (bench/Forwarder.cpp) in front of the test server, without delay: it
// counts the round trips of the connections made through it.
class Forwarder {
public:
    Forwarder();

    std::string remote(const std::string& path) const {
        return "localhost/" + std::to_string(port_) + ":" + path;
    }
    // Stops it and gives the round trips it counted: each time a client sent after the server
    // had answered.
    long roundTrips();
    // Each returns once the forwarder has done it. freeze: nothing more passes either way, and
    // neither side is told. cut: every connection closed on both sides; new ones pass again.
    void freeze();
    void cut();

private:
    void control(int signal, const std::string& acknowledged);
    testsupport::TempDir directory_;
    int controlSignals_ = 0;
    std::unique_ptr<BackgroundRun> run_;  // killed, if still running, when the object goes
    int port_ = 0;
};

// How the installation names its databases to the program.
enum class Route {
    ConnectionString,  // "localhost/PORT:/path" in the settings file, "Archivio", "Archiviosol"
                       // and "ArchivioCRM"
    ServerKeys,        // the settings file's "Nome Server" and "Alias"; the archives
                       // as connection strings
    DatiIni,           // "dati.ini" beside each database path naming the server and an alias;
                       // the settings file's "Nome Server" and "Alias"
};

// The route's name in test names and messages.
const char* routeName(Route route);
inline void PrintTo(Route route, std::ostream* out) { *out << routeName(route); }

// One stored run: its header and what its rows hold.
struct StoredRun {
    std::int32_t id = 0;
    double moment = 0;
    std::string dataOra;  // "dd/mm/yyyy hh:nn"
    std::string depositante;
    std::int32_t tot = 0;
    std::int32_t variaz = 0;
    std::int32_t rows = 0;          // rows stored under the id
    std::int32_t distinctRows = 0;  // distinct NRIGA among them
    std::int32_t firstRow = 0;
    std::int32_t lastRow = 0;
    // All of its rows and nothing else: NRIGA 1..tot, each once.
    bool whole() const {
        return rows == tot && distinctRows == tot && (tot == 0 || (firstRow == 1 && lastRow == tot));
    }
};

// A complete installation (testsupport::Installation) switched to the server. Under Route::DatiIni
// it lives in the server's alias folder, which it empties first; otherwise under root.
class ServerInstallation {
public:
    ServerInstallation(const std::string& root, Route route);
    ~ServerInstallation();

    const testsupport::Installation& local() const { return installation_; }
    std::string exportDir() const { return installation_.exportDir(); }
    std::string summaryPath() const { return exportDir() + "/ULTIMO_ESITO_ELABORAZIONE_PLIM.TXT"; }
    // Connection strings of the databases through the server.
    std::string brevan() const { return Server::get().remote(installation_.brevanDb()); }
    std::string user() const { return Server::get().remote(installation_.userDb()); }

    // Statements on brevan through the server, each committed on its own.
    void brevanSql(const std::vector<std::string>& statements) const;
    // count sellable parcels of the depositor, codes first..first+count-1, each with its inbound
    // document and article; one statement on the server.
    void addParcels(int first, int count) const;
    void setTabX(const std::string& name, const std::string& value) const;
    // The program reaches Brevan through the forwarder; the test's own statements do not. Before
    // the first run.
    void routeBrevanThrough(const Forwarder& forwarder);

    std::vector<StoredRun> storedRuns() const;
    // Rows whose run has no header.
    std::int32_t orphanRows() const;
    // The five outcome parameters of TABX, in the order the program writes them ("<none>" for
    // a missing one, "<duplicate>" when a name is stored more than once).
    std::vector<std::string> outcome() const;
    // Every file of the export folder by name.
    std::vector<std::string> exportFiles() const;

    // The program, with extra environment entries ("NAME=value") for it alone.
    testsupport::ProgramRun run(const std::vector<std::string>& environment = {}) const;
    BackgroundRun start(long long fileSizeLimit = -1) const;
    BackgroundRun start(const std::vector<std::string>& arguments) const;
    // The program with arguments, both output streams collected; terminal: standard error on a
    // pseudo-terminal, as a person sees it.
    testsupport::ProgramOutput runWith(const std::vector<std::string>& arguments,
                                       bool terminal = false) const;
    // Whether the run has the hidden temporary file of a CSV open.
    bool writingCsv(BackgroundRun& run) const;
    // A trigger on the run header (doing nothing) makes the runs read their CSV back from the
    // server instead of writing it from the rows as built: an export that lasts long enough for
    // a test to catch the run in it.
    void exportByReadingBack() const;

private:
    std::string programCopy() const;
    testsupport::Installation installation_;
};

// What a run leaves that other runs see: the stored runs' ids, the outcome values, the summary
// file and the export folder's files.
struct Aftermath {
    std::vector<std::int32_t> runIds;
    std::vector<std::string> outcome;
    std::string summary;
    std::vector<std::string> exportFiles;
    bool operator==(const Aftermath&) const = default;
};
Aftermath aftermathOf(const ServerInstallation& installation);
void PrintTo(const Aftermath& aftermath, std::ostream* out);

// Root folder for an installation of the route: a fresh temporary folder, or the alias folder.
class InstallationRoot {
public:
    explicit InstallationRoot(Route route);
    ~InstallationRoot();  // empties the alias folder it used
    InstallationRoot(const InstallationRoot&) = delete;
    InstallationRoot& operator=(const InstallationRoot&) = delete;
    const std::string& path() const noexcept { return path_; }

private:
    testsupport::TempDir temp_;
    std::string path_;
    bool aliased_ = false;
};

// Sellable parcels to build so that a run's assembly lasts long enough for a test to act in it.
constexpr int kLargeRun = 3000;

// Waits (polling the server's monitoring tables) until the running program has inserted at
// least `from` rows of its run, uncommitted as they are, and returns how many it had then; -1
// when the program ended or `to` rows were passed first, or after the time-out.
std::int64_t waitForAssembly(const ServerInstallation& installation, BackgroundRun& run,
                             std::int64_t from, std::int64_t to, int timeoutSeconds = 120);

// Whether an error report names a connection that the server ended or dropped (the client's
// texts for it).
bool namesLostConnection(const std::string& report);

// The summary file's six lines for the run.
std::string summaryText(const StoredRun& run, bool exported);

}  // namespace servertest
