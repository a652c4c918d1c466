#pragma once
// Every value name of the settings store, once, with its type and the value a missing one reads
// as. Callers name a value through this catalogue, so a misspelt name fails to compile instead of
// silently reading 0 or "".

#include <QString>
#include <QStringView>

namespace qmk::settings {

struct IntSetting {
    QStringView name;
    qint32 fallback = 0;
    QString key() const { return name.toString(); }
};

struct StringSetting {
    QStringView name;
    QStringView fallback = {};
    QString key() const { return name.toString(); }
};

// The settings key (machine root).
inline constexpr StringSetting DatabasePath{u"DatabasePath"};
inline constexpr IntSetting PortNumber{u"PortNumber"};
inline constexpr IntSetting PortNumberConsole{u"PortNumberConsole"};
inline constexpr StringSetting IPAddress{u"IPAddress"};
// The collection server: 1 offers the console lock on PortNumberConsole (loopback) as well as on
// its socket; the addresses and CIDR prefixes agents may connect from ("" = any).
inline constexpr IntSetting ConsoleTcp{u"ConsoleTcp"};
inline constexpr StringSetting AllowedClients{u"AllowedClients"};
inline constexpr IntSetting Mode{u"Mode"};
inline constexpr IntSetting Interval{u"Interval"};
inline constexpr IntSetting ErrorTime{u"ErrorTime"};
inline constexpr StringSetting TempDir{u"TempDir"};
inline constexpr StringSetting AgentPath{u"AgentPath"};
inline constexpr IntSetting MonitorTime{u"MonitorTime"};
inline constexpr IntSetting FPVersion{u"FPVersion"};
inline constexpr StringSetting FPKeyMain{u"FPKeyMain"};
inline constexpr StringSetting FPKeyPrint{u"FPKeyPrint"};
inline constexpr IntSetting qmkWatchStop{u"qmkWatchStop"};
inline constexpr StringSetting ErrorMsg{u"ErrorMsg"};
inline constexpr StringSetting wkDir{u"wkDir"};
// How many agent sessions one source address may have at once (qmkRetriever); not above 0
// reads as the fallback.
inline constexpr IntSetting MaxSessionsPerAddress{u"MaxSessionsPerAddress", 64};
// The collection server's health check and metrics (qmkRetriever): a loopback address and port
// ("127.0.0.1:9464", "[::1]:9464") or a Unix socket's path; empty (as installed): none.
inline constexpr StringSetting MetricsListen{u"MetricsListen"};
// The most pages, sides or sheets one job may count (qmkRetriever refuses a record beyond it; a
// count the agent split over several records counts whole); not above 0 reads as the fallback.
inline constexpr IntSetting MaxJobCount{u"MaxJobCount", 50000};
// The collection server: 1 takes records only from enrolled computers, over TLS with their
// certificates; else plain connections are served as well (qmkRetriever reads it at every
// connection).
inline constexpr IntSetting RequireEnrolledClients{u"RequireEnrolledClients"};
// The console's paper savings: the weight of one sheet in milligrams, and the CO2 of making a
// kilogram of paper in grams; not above 0 reads as the fallback.
inline constexpr IntSetting PaperSheetMilligrams{u"PaperSheetMilligrams", 5000};
inline constexpr IntSetting PaperCo2GramsPerKg{u"PaperCo2GramsPerKg", 942};

// The print server's collector (machine root, settings key): seconds between its polls of CUPS,
// and the folder of its buffer and memory of delivered jobs.
inline constexpr IntSetting CollectorInterval{u"CollectorInterval", 10};
inline constexpr StringSetting CollectorStateDir{u"CollectorStateDir",
                                                 u"/var/lib/quillmark-collector"};
// The collector's health check and metrics, as MetricsListen is the collection server's.
inline constexpr StringSetting CollectorMetricsListen{u"CollectorMetricsListen"};

// The web view (qmkWeb, machine root, settings key): the address and port it listens on, the
// PEM certificate and key files that make it serve HTTPS (both set), the PAM service that checks
// passwords, the group whose members see every view, and the section heads: "user=SectionID"
// pairs separated by ";" or new lines (shared/SectionHeads).
inline constexpr StringSetting WebAddress{u"WebAddress", u"127.0.0.1"};
inline constexpr IntSetting WebPort{u"WebPort", 8780};
inline constexpr StringSetting WebCertificate{u"WebCertificate"};
inline constexpr StringSetting WebKey{u"WebKey"};
inline constexpr StringSetting WebPamService{u"WebPamService", u"quillmark-web"};
inline constexpr StringSetting WebAdminGroup{u"WebAdminGroup", u"quillmark"};
inline constexpr StringSetting WebSectionHeads{u"WebSectionHeads"};
// The proxies (addresses or prefixes) whose X-Forwarded-For names the client; and the database
// as the web view reads it, when not DatabasePath (on PostgreSQL: as a role that may only read).
inline constexpr StringSetting WebTrustedProxies{u"WebTrustedProxies"};
inline constexpr StringSetting WebDatabasePath{u"WebDatabasePath"};
// The web view's health check and metrics, as MetricsListen is the collection server's; never on
// the web port.
inline constexpr StringSetting WebMetricsListen{u"WebMetricsListen"};
// The directory sync (qmkdirsync and the console, machine root, settings key; see
// console/core/DirectoryConfig.h): the source ("ldap" or "csv"; unset: not set up); the LDAP
// server's URI (ldap://, ldaps://, ldapi://), StartTLS on ldap:// (1), the bind ("simple",
// "external" for SASL EXTERNAL, "anonymous"), the bind DN and the file holding its password (the
// password itself is never a setting), the CA, client certificate and key files for TLS, the search
// base and filter, the attributes of the user name, the display name, the section (with
// DirSyncSectionFrom "attribute"; "ou": the entry's OU path) and an OU's lasting key; the path
// separator; the CSV file; the largest share of users in percent one run may move without
// --force; 1: the sync owns every section, also those made by hand; the network timeout in
// seconds.
inline constexpr StringSetting DirSyncSource{u"DirSyncSource"};
inline constexpr StringSetting DirSyncLdapUri{u"DirSyncLdapUri"};
inline constexpr IntSetting DirSyncStartTls{u"DirSyncStartTls"};
inline constexpr StringSetting DirSyncBind{u"DirSyncBind", u"simple"};
inline constexpr StringSetting DirSyncBindDn{u"DirSyncBindDn"};
inline constexpr StringSetting DirSyncBindPasswordFile{u"DirSyncBindPasswordFile",
                                                       u"/etc/quillmark/dirsync-bind.password"};
inline constexpr StringSetting DirSyncCaFile{u"DirSyncCaFile"};
inline constexpr StringSetting DirSyncCertFile{u"DirSyncCertFile"};
inline constexpr StringSetting DirSyncKeyFile{u"DirSyncKeyFile"};
inline constexpr StringSetting DirSyncBaseDn{u"DirSyncBaseDn"};
inline constexpr StringSetting DirSyncFilter{u"DirSyncFilter", u"(objectClass=inetOrgPerson)"};
inline constexpr StringSetting DirSyncUserAttribute{u"DirSyncUserAttribute", u"uid"};
inline constexpr StringSetting DirSyncNameAttribute{u"DirSyncNameAttribute", u"displayName"};
inline constexpr StringSetting DirSyncSectionFrom{u"DirSyncSectionFrom", u"ou"};
inline constexpr StringSetting DirSyncSectionAttribute{u"DirSyncSectionAttribute",
                                                       u"departmentNumber"};
inline constexpr StringSetting DirSyncSectionKeyAttribute{u"DirSyncSectionKeyAttribute",
                                                          u"entryUUID"};
inline constexpr StringSetting DirSyncPathSeparator{u"DirSyncPathSeparator", u"/"};
inline constexpr StringSetting DirSyncCsvFile{u"DirSyncCsvFile"};
inline constexpr IntSetting DirSyncMaxMovePercent{u"DirSyncMaxMovePercent", 10};
inline constexpr IntSetting DirSyncOwnSections{u"DirSyncOwnSections"};
inline constexpr IntSetting DirSyncTimeout{u"DirSyncTimeout", 30};
// Costs and budgets (machine root, settings key): the currency's name as shown and its decimals
// (the minor unit: 0 for yen, 2 for euros; prices keep six), the warning share of a budget set
// without one, in per cent.
inline constexpr StringSetting CostCurrency{u"CostCurrency", u"JPY"};
inline constexpr IntSetting CostDecimals{u"CostDecimals"};
inline constexpr IntSetting BudgetWarnPercent{u"BudgetWarnPercent", 80};
// The mailed reports (qmkmail, machine root, settings key): the mail server's URL (smtp://HOST
// with STARTTLS, smtps://HOST with TLS from the start; a port after a colon), "none" in
// MailTls for plain SMTP to a server on this computer (never with authentication), the file of
// the user name and password (two lines; the password is never a setting), the CA of the
// server's certificate (the system's when unset), the sender, the administrators' addresses
// (separated by blanks, commas or semicolons), the domain a user's address is made with when the
// directory gives none (user@domain), and seconds for each mail server's answer.
inline constexpr StringSetting MailServer{u"MailServer"};
inline constexpr StringSetting MailTls{u"MailTls", u"starttls"};
inline constexpr StringSetting MailAuthFile{u"MailAuthFile", u"/etc/quillmark/mail-auth"};
inline constexpr StringSetting MailCaFile{u"MailCaFile"};
inline constexpr StringSetting MailFrom{u"MailFrom"};
inline constexpr StringSetting MailAdministrators{u"MailAdministrators"};
inline constexpr StringSetting MailUserDomain{u"MailUserDomain"};
inline constexpr IntSetting MailTimeout{u"MailTimeout", 60};
// The first month of the fiscal year the mailed reports count in (1 to 12; else 4).
inline constexpr IntSetting FiscalStartMonth{u"FiscalStartMonth", 4};
// The watcher's baselines (user root, settings key path) and the counter source's totals (user
// root, the keys named by FPKeyMain and FPKeyPrint).
inline constexpr IntSetting PagesPrinted{u"PagesPrinted"};
inline constexpr IntSetting SheetsPrinted{u"SheetsPrinted"};
inline constexpr StringSetting PrinterName{u"PrinterName"};
// The CUPS counter source's memory of the jobs it has counted, beside its totals.
inline constexpr StringSetting CountedJobs{u"CountedJobs"};
// What the CUPS source tells beyond the other sources, beside its totals: the printed sides and
// the colour pages as running totals (the watcher keeps baselines of them as of the pages), and
// of its last poll that counted a job, the paper of the last job, whether every counted job told
// its colour (ColorTold 1) and whether the pages were exact (PagesExact 1; 0: they are the most
// the jobs can have printed).
inline constexpr IntSetting SidesPrinted{u"SidesPrinted"};
inline constexpr IntSetting ColorPagesPrinted{u"ColorPagesPrinted"};
inline constexpr IntSetting ColorTold{u"ColorTold"};
inline constexpr IntSetting PagesExact{u"PagesExact"};
inline constexpr StringSetting MediaSize{u"MediaSize"};

// The console's window layout (machine root, layout key).
namespace layout {
inline constexpr IntSetting WindowTop{u"WindowTop"};
inline constexpr IntSetting WindowLeft{u"WindowLeft"};
inline constexpr IntSetting WindowHeight{u"WindowHeight"};
inline constexpr IntSetting WindowWidth{u"WindowWidth"};
inline constexpr IntSetting ActivePage{u"ActivePage"};
inline constexpr IntSetting ToYear{u"ToYear"};
inline constexpr IntSetting ToMonth{u"ToMonth"};
inline constexpr IntSetting KikanIndex{u"KikanIndex"};
// The first month of the period item "期間指定".
inline constexpr IntSetting RangeFromYear{u"RangeFromYear"};
inline constexpr IntSetting RangeFromMonth{u"RangeFromMonth"};
inline constexpr IntSetting SectionYear{u"SectionYear"};
inline constexpr IntSetting SectionMonth{u"SectionMonth"};
inline constexpr IntSetting PrinterYear{u"PrinterYear"};
inline constexpr IntSetting PrinterMonth{u"PrinterMonth"};
// 1: the usage grids show the sides, sheets, saving rate and the paper saved.
inline constexpr IntSetting ShowSavings{u"ShowSavings"};
// Widths of the usage grids' columns kept between runs (column 4 of the job list is not kept).
inline constexpr IntSetting GridReciveDataColumns0{u"GridReciveDataColumns0"};
inline constexpr IntSetting GridReciveDataColumns1{u"GridReciveDataColumns1"};
inline constexpr IntSetting GridReciveDataColumns2{u"GridReciveDataColumns2"};
inline constexpr IntSetting GridReciveDataColumns3{u"GridReciveDataColumns3"};
inline constexpr IntSetting GridReciveDataColumns5{u"GridReciveDataColumns5"};
inline constexpr IntSetting GridReciveDataColumns6{u"GridReciveDataColumns6"};
inline constexpr IntSetting GridReciveDataColumns7{u"GridReciveDataColumns7"};
inline constexpr IntSetting GridUserDataColumns0{u"GridUserDataColumns0"};
inline constexpr IntSetting GridUserDataColumns1{u"GridUserDataColumns1"};
inline constexpr IntSetting GridUserDataColumns3{u"GridUserDataColumns3"};
inline constexpr IntSetting GridUserDataColumns4{u"GridUserDataColumns4"};
inline constexpr IntSetting GridPrinterDataColumns0{u"GridPrinterDataColumns0"};
inline constexpr IntSetting GridPrinterDataColumns1{u"GridPrinterDataColumns1"};
inline constexpr IntSetting GridPrinterDataColumns3{u"GridPrinterDataColumns3"};
inline constexpr IntSetting GridPrinterDataColumns4{u"GridPrinterDataColumns4"};
inline constexpr IntSetting GridComputerDataColumns0{u"GridComputerDataColumns0"};
inline constexpr IntSetting GridComputerDataColumns1{u"GridComputerDataColumns1"};
inline constexpr IntSetting GridComputerDataColumns3{u"GridComputerDataColumns3"};
inline constexpr IntSetting GridComputerDataColumns4{u"GridComputerDataColumns4"};
inline constexpr IntSetting GridSectionDataColumns0{u"GridSectionDataColumns0"};
inline constexpr IntSetting GridSectionDataColumns1{u"GridSectionDataColumns1"};
inline constexpr IntSetting GridSectionDataColumns2{u"GridSectionDataColumns2"};
inline constexpr IntSetting GridSectionDataColumns3{u"GridSectionDataColumns3"};
} // namespace layout

// The connection mode kept in Mode.
enum class ConnectionMode : qint32 { Online = 0, Offline = 1, Local = 2 };

// The stop flag qmkWatchStop: a stop asked for, and seen by the watcher. Any other value: none.
inline constexpr qint32 kStopRequested = 1;
inline constexpr qint32 kStopAcknowledged = 2;

} // namespace qmk::settings
