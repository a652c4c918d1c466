// Build tool: makes the empty print database from its schema file.
// Usage: qmkmkdb SCHEMA.sql OUTPUT

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qmkmkdb SCHEMA.sql OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "qmkmkdb: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream schema;
    schema << in.rdbuf();
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::remove(tmp.c_str());
    sqlite3* db = nullptr;
    char* error = nullptr;
    int rc = sqlite3_open(tmp.c_str(), &db);
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, &error);
    }
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "qmkmkdb: %s\n", error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        sqlite3_close(db);
        std::remove(tmp.c_str());
        return 1;
    }
    sqlite3_close(db);
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "qmkmkdb: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
