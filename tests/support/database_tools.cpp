/*
 * Builds test databases and reads facts back from them by running Firebird's command-line tools
 * through the shell. SQL goes to isql-fb on its standard input, and answers come back as text that
 * is searched for digits or a column name. RunIsql attaches to an existing database, while the
 * Create functions pass no location on the command line because their scripts begin by creating
 * the database.
 */
#include "database_tools.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "test_server.h"

namespace vendrill::test {
namespace {

// isql-fb drops the letters of a file name that its locale cannot hold.
std::string Credentials(const std::string& user, const std::string& password) {
    // The assignments hold only for the command right after them, so in a pipe this text must
    // stand directly before isql-fb, not before printf. The last space separates it from that
    // command.
    return "LC_ALL=C.UTF-8 ISC_USER=" + ShellQuote(user) + " ISC_PASSWORD=" + ShellQuote(password) +
           " ";
}

}  // namespace

std::string RunIsql(const std::string& location, const std::string& user,
                    const std::string& password, const std::string& script) {
    // With '%s' the script is an argument and not a format, so its percent signs and backslashes
    // arrive unchanged. -bail stops at the first error, and -m merges the error messages into the
    // output.
    return RunCommand("printf '%s' " + ShellQuote(script) + " | " + Credentials(user, password) +
                      "isql-fb -q -bail -m " + ShellQuote(location));
}

void CreateSampleDatabase(const std::string& location, const std::string& user,
                          const std::string& password) {
    // The location goes into an SQL literal as it stands, so it must hold no single quote. "set
    // term ^" lets the procedure body contain semicolons. Customers are inserted before the orders
    // that refer to them. fill(250) makes ids 0 to 249 in both tables; amounts are id * 1.5, so
    // big_orders shows ids 67 (100.50) to 249, 183 rows, and empty_table stays at 0.
    std::string script =
        "create database '" + location +
        "';\n"
        "create table customer (id integer not null primary key, name varchar(40));\n"
        "create table orders (id integer not null primary key, customer_id integer "
        "references customer(id), amount numeric(12,2), note blob sub_type text);\n"
        "create index orders_amount on orders(amount);\n"
        "create view big_orders as select * from orders where amount > 100;\n"
        "create table empty_table (x integer);\n"
        "set term ^;\n"
        "create procedure fill (n integer) as declare i integer = 0; begin\n"
        "  while (i < n) do begin\n"
        "    insert into customer values (:i, 'customer ' || :i);\n"
        "    insert into orders values (:i, :i, :i * 1.5, 'note ' || :i);\n"
        "    i = i + 1; end end^\n"
        "set term ;^\n"
        "commit;\n"
        "execute procedure fill(250);\n"
        "commit;\n";
    RunCommand("printf '%s' " + ShellQuote(script) + " | " + Credentials(user, password) +
               "isql-fb -q -bail -m");
}

void CreateRowsDatabase(const std::string& location, const std::string& user,
                        const std::string& password, const std::string& table, long rows) {
    // The table name is unquoted, so Firebird stores it in upper case: "t1" comes back from
    // TableRowCounts as "T1". Three rows are 'row 0' to 'row 2'; 0 rows leave the table empty.
    const std::string script = "create database '" + location + "';\n" + "create table " + table +
                               " (id integer, note varchar(20));\ncommit;\n" +
                               "set term ^;\nexecute block as declare i integer = 0; begin\n"
                               "  while (i < " +
                               std::to_string(rows) + ") do begin insert into " + table +
                               " values (:i, 'row ' || :i); i = i + 1; end end^\n"
                               "set term ;^\ncommit;\n";
    RunCommand("printf '%s' " + ShellQuote(script) + " | " + Credentials(user, password) +
               "isql-fb -q -bail -m");
}

void CreateBigDatabase(const std::string& location, const std::string& user,
                       const std::string& password, long rows) {
    // All rows are inserted by one block in one transaction, and nothing of them is visible to
    // others before the last commit. The counter is an SQL integer, which bounds `rows` at
    // 2147483647.
    const std::string script =
        "create database '" + location +
        "';\n"
        "create table big (id integer not null, name varchar(60), amount double precision);\n"
        "commit;\n"
        "set term ^;\n"
        "execute block as declare i integer = 0; begin while (i < " +
        std::to_string(rows) +
        ") do begin\n"
        "  insert into big values (:i, 'row number ' || :i || ' of the big table', :i * 1.5);\n"
        "  i = i + 1; end end^\n"
        "set term ;^\n"
        "commit;\n";
    RunCommand("printf '%s' " + ShellQuote(script) + " | " + Credentials(user, password) +
               "isql-fb -q -bail -m");
}

long ServiceAttachments(const std::string& location, const std::string& user,
                        const std::string& password) {
    // "set list on" prints a column's name and value on one line. The name N has no digit, so the
    // first digit found begins the count.
    const std::string out = RunIsql(location, user, password,
                                    "set list on; select count(*) as n from mon$attachments "
                                    "where mon$system_flag = 0 and mon$remote_process is null;");
    return std::stol(out.substr(out.find_first_of("0123456789")));
}

std::map<std::string, long> TableRowCounts(const std::string& location, const std::string& user,
                                           const std::string& password) {
    // A null rdb$view_blr leaves out views, which have entries in rdb$relations too. For the
    // sample database this lists CUSTOMER, EMPTY_TABLE and ORDERS.
    std::string tables =
        RunIsql(location, user, password,
                "set list on; select trim(rdb$relation_name) as t from rdb$relations "
                "where rdb$system_flag = 0 and rdb$view_blr is null order by 1;");
    std::map<std::string, long> counts;
    std::istringstream lines(tables);
    std::string line;
    while (std::getline(lines, line)) {
        // Skips blank lines; a result line is the column name T, padding, then the table's name.
        if (!line.starts_with("T ")) continue;
        std::string table = line.substr(line.find_first_not_of(' ', 1));
        // Each count is a separate isql run, so the counts are no single snapshot if something
        // writes meanwhile.
        std::string out = RunIsql(location, user, password,
                                  "set list on; select count(*) as n from " + table + ";");
        counts[table] = std::stol(out.substr(out.find_first_of("0123456789")));
    }
    return counts;
}

std::string ExtractedMetadata(const std::string& location, const std::string& user,
                              const std::string& password) {
    std::string ddl =
        RunCommand(Credentials(user, password) + "isql-fb -x " + ShellQuote(location));
    std::istringstream lines(ddl);
    std::string line, kept;
    // Dropping the line with the file's location lets the metadata of an original and a copy
    // restored elsewhere compare equal.
    while (std::getline(lines, line))
        if (line.find("CREATE DATABASE") == std::string::npos) kept += line + "\n";
    return kept;
}

int ServerMajorVersion(const std::string& host, const std::string& user,
                       const std::string& password) {
    const std::string out = RunCommand(Credentials(user, password) + "fbsvcmgr " +
                                       ShellQuote(host + ":service_mgr") + " info_server_version");
    // "Server version: LI-V4.0.5.3140 Firebird 4.0"
    const std::size_t at = out.find("-V");
    // Without this check, npos + 2 would wrap to 1 and stoi would start inside unrelated text.
    if (at == std::string::npos) throw std::runtime_error("no server version in: " + out);
    // stoi stops at the first dot: "4.0.5.3140" gives 4.
    return std::stoi(out.substr(at + 2));
}

}  // namespace vendrill::test
