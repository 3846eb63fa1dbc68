// zrtool contacts convert: an address book from CSV to vCard or back,
// without a phone. The input is read and checked the way an overwrite reads
// it (so what a vCard loses is listed exactly as ContactDeck lists it); the
// output's form follows its file name (.vcf: vCard 3.0, else the CSV file
// the save writes).
#include "Command.h"
#include "ContactsOptions.h"
#include "JsonText.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/CsvMessages.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/data/PhoneContact.h"
#include "contactdeck/data/VCardFile.h"
#include "contactdeck/data/VCardMessages.h"
#include "contactdeck/data/VCardWriter.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFileWriter.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zr::tool {
namespace {

using namespace contactdeck;

// Turns an address book from one file form into another, with a list of contacts in memory as the
// common middle. Run picks a reader by the input's name, ReadVCardInput or ReadCsvInput, and
// either one fills an InputBook with contacts or with an error text. The same contacts then go to
// VCardText or CsvText by the output's name, and WriteFile stores the result. The output is not
// touched until reading has succeeded, and the report, as text or JSON, is printed only after the
// file is written.
struct ConvertOptions {
  std::string input;
  std::string output;
  std::string language;
  bool json = false;
};

// Options and file names may come in any order, but exactly two names must remain: the first is
// the input, the second the output. A --lang without a value, or with one other than en or ja,
// fails the second test, starts with a dash and so ends as an unknown argument.
bool ParseOptions(const std::vector<std::string>& args, ConvertOptions& options) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      options.json = true;
    } else if (args[i] == "--lang" && i + 1 < args.size() && (args[i + 1] == "en" || args[i + 1] == "ja")) {
      // Steps over the language as well; otherwise the next round would take "en" or "ja" for a
      // file name.
      options.language = args[++i];
    } else if (!args[i].empty() && args[i][0] != '-') {
      files.push_back(args[i]);
    } else {
      std::fprintf(stderr, "zrtool contacts convert: unknown argument '%s'\n", args[i].c_str());
      return false;
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "zrtool contacts convert: give the input and the output file\n");
    return false;
  }
  options.input = files[0];
  options.output = files[1];
  return true;
}

// What the input gave: the contacts, or the message of why not.
struct InputBook {
  std::vector<PhoneContact> contacts;
  std::vector<CardOutcome> outcomes;
  std::vector<int> contactOfCard;  // vCard input only
  std::u16string error;
};

// Refuses a missing path, anything but a regular file, and a file above kMaxVCardFileBytes; the
// limit holds for CSV input too, since both forms are read here. A file that exists but cannot be
// opened still returns true, with `bytes` empty, which is why Run also tests for empty bytes.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > kMaxVCardFileBytes)
    return false;
  std::ifstream file(path, std::ios::in | std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

InputBook ReadVCardInput(const std::string& bytes, bool japanese) {
  InputBook book;
  const auto read = ReadVCards(bytes, {platform::AnsiCodePage()});
  // A file that cannot be parsed gives an error and no contacts, so Run stops before writing.
  if (read.error) {
    book.error = VCardErrorText(*read.error, japanese);
    return book;
  }
  auto mapping = MapCardsToContacts(read.cards);
  book.contacts = std::move(mapping.contacts);
  book.outcomes = std::move(mapping.outcomes);
  book.contactOfCard = std::move(mapping.contactOfCard);
  // Cards may parse and still yield no contact, for example when each one is left out. That is
  // made an error here, so that no empty address book is written.
  if (book.contacts.empty()) book.error = CsvErrorText(csv::kContactNoContact, 0, japanese);
  return book;
}

InputBook ReadCsvInput(const std::string& bytes, bool japanese) {
  InputBook book;
  std::istringstream in(bytes);
  // The loader takes a stop flag; nothing sets this one, so the load is not cancelled from here.
  const std::atomic<bool> stop{false};
  const CsvLines lines = LoadContactLines(in, msg::HWND(), stop);
  if (lines.code != csv::kOk) {
    book.error = CsvErrorText(lines.code, lines.line, japanese);
    return book;
  }
  // A record that ContactFromRecord gives no contact for is skipped, so the contact numbers below
  // count contacts and not records.
  for (const auto& record : lines.records)
    if (auto contact = ContactFromRecord(record)) {
      book.contacts.push_back(std::move(*contact));
      // Each contact counts as a card of its own here: after the first push the size is 1, so card
      // 1 maps to contact 1, card 2 to contact 2. PrintJson walks this list, so CSV input gets its
      // entries under "cards" as well.
      book.contactOfCard.push_back(static_cast<int>(book.contacts.size()));
    }
  return book;
}

// Builds the header and one row per contact, each ended by CR LF. Rows are numbered from 1 without
// the header: if only the second of three contacts had to be altered to fit, `changedRows`
// receives 2.
std::string CsvText(const std::vector<PhoneContact>& contacts, std::vector<int>& changedRows) {
  std::string text = std::string(kContactCsvHeader) + "\r\n";
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    // Starts afresh for each row, so one altered row does not mark those after it.
    bool changed = false;
    text += ContactCsvRowText(static_cast<int>(i + 1), contacts[i], &changed) + "\r\n";
    if (changed) changedRows.push_back(static_cast<int>(i + 1));
  }
  return text;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  platform::AtomicFileWriter writer;
  // Commit is reached only when opening and writing both succeeded; a failure in any of the three
  // steps makes the whole write fail.
  if (!writer.Open(path) || !writer.Write(bytes)) return false;
  return writer.Commit();
}

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// These names are the "kind" values of the JSON output, so changing one changes what readers of
// that output must expect. The switch has no default; the empty string after it is for a value
// that matches no case.
const char* OutcomeName(CardOutcomeKind kind) {
  switch (kind) {
    case CardOutcomeKind::kNameShortened: return "name_shortened";
    case CardOutcomeKind::kEmailLeftOut: return "email_left_out";
    case CardOutcomeKind::kEmailLowercased: return "email_lowercased";
    case CardOutcomeKind::kNumberLeftOut: return "number_left_out";
    case CardOutcomeKind::kCardWithoutName: return "card_without_name";
    case CardOutcomeKind::kCardWithoutData: return "card_without_number_or_email";
    case CardOutcomeKind::kCardBeyondLimit: return "card_beyond_255";
  }
  return "";
}

void PrintJson(const ConvertOptions& options, const InputBook& book, const std::vector<int>& changedRows,
               bool japanese) {
  std::printf("{\"input\": %s, \"output\": %s, \"contacts\": %zu, \"cards\": [", JsonString(options.input).c_str(),
              JsonString(options.output).c_str(), book.contacts.size());
  // The array index counts from 0 but outcomes carry card numbers from 1, hence card + 1. The
  // outcomes of all cards lie in one list, which is searched again for each card.
  for (std::size_t card = 0; card < book.contactOfCard.size(); ++card) {
    const int cardNumber = static_cast<int>(card + 1);
    std::printf("%s\n  {\"card\": %d, \"contact\": %d, \"outcomes\": [", card ? "," : "", cardNumber,
                book.contactOfCard[card]);
    bool first = true;
    for (const auto& outcome : book.outcomes) {
      if (outcome.cardNumber != cardNumber) continue;
      std::printf("%s{\"kind\": \"%s\", \"name\": %s, \"value\": %s, \"text\": %s}", first ? "" : ", ",
                  OutcomeName(outcome.kind), JsonString(Utf8(outcome.name)).c_str(),
                  JsonString(Utf8(outcome.value)).c_str(),
                  JsonString(Utf8(CardOutcomeText(outcome, japanese))).c_str());
      first = false;
    }
    std::printf("]}");
  }
  std::printf("\n], \"csv_rows_changed\": [");
  for (std::size_t i = 0; i < changedRows.size(); ++i) std::printf("%s%d", i ? ", " : "", changedRows[i]);
  std::printf("]}\n");
}

void PrintText(const ConvertOptions& options, const InputBook& book, const std::vector<int>& changedRows,
               bool japanese) {
  std::printf("contacts: %zu written to %s\n", book.contacts.size(), options.output.c_str());
  for (const auto& outcome : book.outcomes) std::printf("%s\n", Utf8(CardOutcomeText(outcome, japanese)).c_str());
  for (const int row : changedRows)
    std::printf("contact %d: a comma or a character the code page lacks was replaced in the CSV file\n", row);
}

int Run(const std::vector<std::string>& args) {
  ConvertOptions options;
  if (!ParseOptions(args, options)) return kExitUsage;
  CEditorContext& context = GetEditorContext();
  // Only the language is passed on, as this command hands its files to its own readers; it must be
  // set before IsJapanese is asked, because the error texts depend on it.
  PrepareEditorContext(context, {{}, {}, options.language});
  const bool japanese = context.IsJapanese();

  std::string bytes;
  if (!ReadWholeFile(options.input, bytes) || bytes.empty()) {
    std::fprintf(stderr, "zrtool contacts convert: cannot read %s\n", options.input.c_str());
    return kExitFailed;
  }
  // The name alone chooses the reader; the contents are not looked at first.
  const InputBook book =
      IsVCardPath(WideFromNativePath(options.input)) ? ReadVCardInput(bytes, japanese) : ReadCsvInput(bytes, japanese);
  if (!book.error.empty()) {
    std::fprintf(stderr, "%s\n", Utf8(book.error).c_str());
    return kExitFailed;
  }
  // Stays empty for vCard output, because only CsvText reports altered rows.
  std::vector<int> changedRows;
  const std::string out =
      IsVCardPath(WideFromNativePath(options.output)) ? VCardText(book.contacts) : CsvText(book.contacts, changedRows);
  if (!WriteFile(options.output, out)) {
    std::fprintf(stderr, "zrtool contacts convert: cannot write %s\n", options.output.c_str());
    return kExitFailed;
  }
  if (options.json)
    PrintJson(options, book, changedRows, japanese);
  else
    PrintText(options, book, changedRows, japanese);
  return kExitOk;
}

CommandRegistrar reg({"contacts convert", "IN OUT [--json] [--lang en|ja]",
                      "convert an address book between CSV and vCard (.vcf) without a phone", &Run});

}  // namespace
}  // namespace zr::tool
