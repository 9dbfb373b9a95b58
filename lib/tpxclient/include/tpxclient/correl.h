// Correlation entries: small key-value records in a server-side database, addressed by domain,
// class name, class value and key name, read and written with text transactions to the
// correlation service "ZVK:TRDB" ("CREAD ..." and "CWRITE ...").
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

inline constexpr const char* CORREL_SERVICE_ADDRESS = "ZVK:TRDB";

// The address of an entry. Field limits: domain and classvalue 63 characters, classname and
// keyname 15; a longer value throws std::length_error.
class correl_query {
 public:
  static constexpr std::size_t kDomainMax = 63;
  static constexpr std::size_t kClassNameMax = 15;
  static constexpr std::size_t kClassValueMax = 63;
  static constexpr std::size_t kKeyNameMax = 15;

  correl_query() = default;
  correl_query(const std::string& domain, const std::string& classname,
               const std::string& classvalue, const std::string& keyname);

  const std::string& domain() const { return domain_; }
  const std::string& classname() const { return classname_; }
  const std::string& classvalue() const { return classvalue_; }
  const std::string& keyname() const { return keyname_; }
  void domain(const std::string& v);
  void classname(const std::string& v);
  void classvalue(const std::string& v);
  void keyname(const std::string& v);

 protected:
  std::string domain_, classname_, classvalue_, keyname_;
};

// An entry: its address and its value (at most 63 characters).
class correl_record : public correl_query {
 public:
  static constexpr std::size_t kKeyValueMax = 63;

  correl_record() = default;
  correl_record(const std::string& domain, const std::string& classname,
                const std::string& classvalue, const std::string& keyname,
                const std::string& keyvalue);
  // The address of the query; the value becomes empty.
  correl_record& operator=(const correl_query& query);

  const std::string& keyvalue() const { return keyvalue_; }
  void domain(const std::string& v);
  void classname(const std::string& v);
  void classvalue(const std::string& v);
  void keyname(const std::string& v);
  void keyvalue(const std::string& v);
  using correl_query::classname;
  using correl_query::classvalue;
  using correl_query::domain;
  using correl_query::keyname;

 private:
  std::string keyvalue_;
};

// Text form: DOMAIN=v CLASSNAME=v CLASS=v KEYNAME=v [KEY=v]; a value is bare when it is an
// identifier, else quoted with embedded quotes doubled.
std::ostream& operator<<(std::ostream& out, const correl_query& query);
std::ostream& operator<<(std::ostream& out, const correl_record& record);
// Reads pairs until the end; unknown keys are skipped; a value over its limit sets the fail bit.
std::istream& operator>>(std::istream& in, correl_query& query);
std::istream& operator>>(std::istream& in, correl_record& record);

// Reads an entry's value into a 64-byte output; 1 on success (the service answered 0).
int APL_TransactionCorrelReadEntry(const char* domain, const char* classname,
                                   const char* classvalue, const char* keyname, char* keyvalue);
// Writes an entry; 1 when the service answered 0.
int APL_TransactionCorrelWriteEntry(const char* domain, const char* classname,
                                    const char* classvalue, const char* keyname,
                                    const char* keyvalue);
