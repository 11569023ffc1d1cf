// The record layouts of the seven data files, byte for byte. Offsets and
// widths are checked at compile time below.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// FED_FROM.DAT, prefix FED: the Federal Express sender (record 1 only).
struct FedRecord {
  // Text fields have no terminator and may be filled to the last byte, so read and write them by
  // width, not as C strings.
  char ACCOUNT[11];
  // The key FED:BY_F_NAME repeats this width as a number in data/files.cpp; change both together.
  char F_NAME[25];
  char F_PHONE[12];
  char F_COMPANY[30];
  char F_DEPT[5];
  char F_STREET[30];
  char F_CITY[19];
  char F_COUNTRY[7];
  char F_STATE[2];
  char F_ZIP[10];
};

// FED_MAIL.DAT, prefix EXP: the Express Mail sender.
struct ExpRecord {
  char ACCOUNT[12];
  // One character wider than the sender name in FedRecord, and the key EXP:BY_F_NAME has the same
  // 26.
  char F_NAME[26];
  char F_COMPANY[30];
  char F_STREET[30];
  char F_CITY[15];
  char F_STATE[2];
  char F_ZIP[10];
};

// FED_TO.DAT, prefix REC: the recipients.
struct RecRecord {
  // Given out by new_recipient_number() from 1 upwards and kept unique by REC:R_NUM_KEY; 0 is the
  // blank value.
  int32_t REC_NUM;
  // Blank names are indexed too, which drop_placeholders() needs to find abandoned rows.
  char R_NAME[18];
  char R_PHONE[12];
  char R_COMPANY[25];
  char R_DEPT[5];
  char R_STREET[31];
  char R_CITY[19];
  char R_COUNTRY[7];
  char R_STATE[2];
  char R_ZIP[10];
  char H_PICK_STR[25];
  char H_PICK_C_ST[15];
  char H_PICK_ZIP[5];
  char PAYMENT[11];
  char PAYMENT_LINE[20];
  char INTERNAL_BIL[24];
  char EXPIRE_DATE[5];
  char SERVICES[14];
  char DELIVERY[3];
  char LOG_AIRBILLS[3];
};

// FED_CTL.DAT, prefix CTL: the program options (record 1 only).
struct CtlRecord {
  // Holds the code after decode_code_text(), unlike PriRecord::CODES, which keeps the written form
  // such as "27,80,".
  char CODE_10CPI[10];
  char CODE_UNCOMP[10];
  char LABEL_DATE[8];
  char SHOW_DATE[3];
  char SHOW_FED_FROM[3];
  char SHOW_EXP_FROM[3];
  char SORT_BY[7];
  char DEVICE[4];
  char SAVE_ONE_TIME[3];
  // Kept as text, so leading zeros count: the delivered value is 00000000001.
  char AIRBILL[11];
  // A single byte, so the step can be 0 to 255.
  uint8_t INCREMENT;
  char FORM[13];
};

// PRINTCTL.DAT, prefix PRI: printer definitions.
struct PriRecord {
  int16_t NUMBER;
  char NAME[30];
  // Slot n is CODES[n - 1], so slot 8 is CODES[7]. The delivered printers fill the first nine
  // slots and leave the other 51 blank.
  char CODES[60][10];
};

// FED_LOG.DAT, prefix LOG: the transaction log.
struct LogRecord {
  char AIRBILL[11];
  // Falls at offset 11, which only the packing allows; with normal alignment it would move to 12
  // and the record would grow from 200 to 204 bytes. Copy the value rather than pointing an
  // int32_t pointer at it. Its key is not unique, so one recipient can have several log entries.
  int32_t REC_NUM;
  char NAME[18];
  char COMPANY[25];
  char DATE[8];
  char PAYMENT[11];
  char INTERNAL_BIL[24];
  char SERVICE[14];
  // Far wider than the 3 bytes of RecRecord::DELIVERY, so the two cannot be copied by one size.
  // NAME, COMPANY, PAYMENT and INTERNAL_BIL do have the widths of their recipient fields.
  char DELIVERY[70];
  char FORM[15];
};

// COLOR.DAT: the colour map (record 1 only).
struct ColorRecord {
  uint8_t COLOR_PALT[32]; // three arrays: 0-7, 8-15, 16-31
};

#pragma pack(pop)

// The field's name goes into the message, so a failed build says which one moved. Widening R_PHONE
// to 13, for example, fails its own width check and then the offset of R_COMPANY, now 35 instead
// of 34.
#define TAGO_CHECK_FIELD(rec, field, off, width)                                                             \
  static_assert(offsetof(rec, field) == (off), #rec "." #field " offset");                                   \
  static_assert(sizeof(rec::field) == (width), #rec "." #field " width")

// The total catches what the field checks cannot, a field appended after the last one: F_ZIP ends
// at 141 + 10 = 151. These sizes are also the record lengths in the file declarations.
static_assert(sizeof(FedRecord) == 151);
TAGO_CHECK_FIELD(FedRecord, ACCOUNT, 0, 11);
TAGO_CHECK_FIELD(FedRecord, F_NAME, 11, 25);
TAGO_CHECK_FIELD(FedRecord, F_PHONE, 36, 12);
TAGO_CHECK_FIELD(FedRecord, F_COMPANY, 48, 30);
TAGO_CHECK_FIELD(FedRecord, F_DEPT, 78, 5);
TAGO_CHECK_FIELD(FedRecord, F_STREET, 83, 30);
TAGO_CHECK_FIELD(FedRecord, F_CITY, 113, 19);
TAGO_CHECK_FIELD(FedRecord, F_COUNTRY, 132, 7);
TAGO_CHECK_FIELD(FedRecord, F_STATE, 139, 2);
TAGO_CHECK_FIELD(FedRecord, F_ZIP, 141, 10);

static_assert(sizeof(ExpRecord) == 125);
TAGO_CHECK_FIELD(ExpRecord, ACCOUNT, 0, 12);
TAGO_CHECK_FIELD(ExpRecord, F_NAME, 12, 26);
TAGO_CHECK_FIELD(ExpRecord, F_COMPANY, 38, 30);
TAGO_CHECK_FIELD(ExpRecord, F_STREET, 68, 30);
TAGO_CHECK_FIELD(ExpRecord, F_CITY, 98, 15);
TAGO_CHECK_FIELD(ExpRecord, F_STATE, 113, 2);
TAGO_CHECK_FIELD(ExpRecord, F_ZIP, 115, 10);

static_assert(sizeof(RecRecord) == 258);
TAGO_CHECK_FIELD(RecRecord, REC_NUM, 0, 4);
TAGO_CHECK_FIELD(RecRecord, R_NAME, 4, 18);
TAGO_CHECK_FIELD(RecRecord, R_PHONE, 22, 12);
TAGO_CHECK_FIELD(RecRecord, R_COMPANY, 34, 25);
TAGO_CHECK_FIELD(RecRecord, R_DEPT, 59, 5);
TAGO_CHECK_FIELD(RecRecord, R_STREET, 64, 31);
TAGO_CHECK_FIELD(RecRecord, R_CITY, 95, 19);
TAGO_CHECK_FIELD(RecRecord, R_COUNTRY, 114, 7);
TAGO_CHECK_FIELD(RecRecord, R_STATE, 121, 2);
TAGO_CHECK_FIELD(RecRecord, R_ZIP, 123, 10);
TAGO_CHECK_FIELD(RecRecord, H_PICK_STR, 133, 25);
TAGO_CHECK_FIELD(RecRecord, H_PICK_C_ST, 158, 15);
TAGO_CHECK_FIELD(RecRecord, H_PICK_ZIP, 173, 5);
TAGO_CHECK_FIELD(RecRecord, PAYMENT, 178, 11);
TAGO_CHECK_FIELD(RecRecord, PAYMENT_LINE, 189, 20);
TAGO_CHECK_FIELD(RecRecord, INTERNAL_BIL, 209, 24);
TAGO_CHECK_FIELD(RecRecord, EXPIRE_DATE, 233, 5);
TAGO_CHECK_FIELD(RecRecord, SERVICES, 238, 14);
TAGO_CHECK_FIELD(RecRecord, DELIVERY, 252, 3);
TAGO_CHECK_FIELD(RecRecord, LOG_AIRBILLS, 255, 3);

static_assert(sizeof(CtlRecord) == 76);
TAGO_CHECK_FIELD(CtlRecord, CODE_10CPI, 0, 10);
TAGO_CHECK_FIELD(CtlRecord, CODE_UNCOMP, 10, 10);
TAGO_CHECK_FIELD(CtlRecord, LABEL_DATE, 20, 8);
TAGO_CHECK_FIELD(CtlRecord, SHOW_DATE, 28, 3);
TAGO_CHECK_FIELD(CtlRecord, SHOW_FED_FROM, 31, 3);
TAGO_CHECK_FIELD(CtlRecord, SHOW_EXP_FROM, 34, 3);
TAGO_CHECK_FIELD(CtlRecord, SORT_BY, 37, 7);
TAGO_CHECK_FIELD(CtlRecord, DEVICE, 44, 4);
TAGO_CHECK_FIELD(CtlRecord, SAVE_ONE_TIME, 48, 3);
TAGO_CHECK_FIELD(CtlRecord, AIRBILL, 51, 11);
TAGO_CHECK_FIELD(CtlRecord, INCREMENT, 62, 1);
TAGO_CHECK_FIELD(CtlRecord, FORM, 63, 13);

// 2 for the number, 30 for the name and 60 slots of 10 bytes make 632.
static_assert(sizeof(PriRecord) == 632);
TAGO_CHECK_FIELD(PriRecord, NUMBER, 0, 2);
TAGO_CHECK_FIELD(PriRecord, NAME, 2, 30);
TAGO_CHECK_FIELD(PriRecord, CODES, 32, 600);

static_assert(sizeof(LogRecord) == 200);
TAGO_CHECK_FIELD(LogRecord, AIRBILL, 0, 11);
TAGO_CHECK_FIELD(LogRecord, REC_NUM, 11, 4);
TAGO_CHECK_FIELD(LogRecord, NAME, 15, 18);
TAGO_CHECK_FIELD(LogRecord, COMPANY, 33, 25);
TAGO_CHECK_FIELD(LogRecord, DATE, 58, 8);
TAGO_CHECK_FIELD(LogRecord, PAYMENT, 66, 11);
TAGO_CHECK_FIELD(LogRecord, INTERNAL_BIL, 77, 24);
TAGO_CHECK_FIELD(LogRecord, SERVICE, 101, 14);
TAGO_CHECK_FIELD(LogRecord, DELIVERY, 115, 70);
TAGO_CHECK_FIELD(LogRecord, FORM, 185, 15);

static_assert(sizeof(ColorRecord) == 32);
