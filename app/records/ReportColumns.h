#pragma once
// The 78 values of a report row, defined once: property, history column, kind, maximum length
// (UTF-16 code units, texts only), role and CSV heading. The row record's fields and accessors,
// its binding, reading and comparison, the text of the history insert and of the stored-run copy,
// and the CSV's columns and cell formats are all generated from this list; the counts (78 values,
// 75 CSV columns) are counted from it, never written down.
//
// ENTRY(Property, "COLUMN", Kind, Max, Role, Heading)
// (The parameter is not called X: one of the properties is.)
//
// Role: Value for a parcel's own value, the only ones Variaz compares; the four identity columns
// are RunId and RowNumber (the row's identity: always written, 0 included) and RunValue (the same
// value in every row of a run: the moment and the newest shipment practice).
//
// Heading: the CSV column's heading; the CSV keeps the list's order. kNotExported for the values
// the file leaves out: the run id and the row number (a file holds one run, its lines in row
// order), and WsCustomerName, for which the file's fixed layout has no column; it is still stored
// and compared, so a new customer name on an order makes the run differ and be exported again.
//
// ClientOrderNr, ClientOrderName, Brand, KeepSeparate1 and RS are never set: none of the warehouse
// tables the assembly reads holds them. They stay in the list, always empty, because the file's
// layout is fixed (its receiver finds the cells by position) and the history table has them.

#include <cstddef>

// The heading of a value the CSV leaves out.
inline constexpr const char* kNotExported = nullptr;

#define REPORT_ROW_COLUMNS(ENTRY)                                                                \
    ENTRY(LogReportPlimT_Id, "LOGREPORTPLIMT_ID", Integer, 0, RunId, kNotExported)                \
    ENTRY(NRiga, "NRIGA", Integer, 0, RowNumber, kNotExported)                                    \
    ENTRY(NrDocumento, "NR_DOCUMENTO", Text, 30, Value, "Nr. Documento")                          \
    ENTRY(DataArrivo, "DATA_ARRIVO", Date, 0, Value, "Data arrivo")                               \
    ENTRY(Causale, "CAUSALE", Text, 4, Value, "Causale")                                          \
    ENTRY(RagSocFornitore, "RAG_SOC_FORNITORE", Text, 64, Value, "Rag. Soc. Fornitore")           \
    ENTRY(RagSocCliente, "RAG_SOC_CLIENTE", Text, 64, Value, "Rag. Soc. Cliente")                 \
    ENTRY(RefTruck1, "REF_TRUCK_1", Text, 20, Value, "Ref. Truck 1")                              \
    ENTRY(RefTruck2, "REF_TRUCK_2", Text, 20, Value, "Ref. Truck 2")                              \
    ENTRY(RefTruck3, "REF_TRUCK_3", Text, 20, Value, "Ref. Truck 3")                              \
    ENTRY(CRMRefFile1, "CRM_REF_FILE_1", Text, 20, Value, "CMR Ref. File 1")                      \
    ENTRY(CRMRefFile2, "CRM_REF_FILE_2", Text, 20, Value, "CMR Ref. File 2")                      \
    ENTRY(CRMRefFile3, "CRM_REF_FILE_3", Text, 20, Value, "CMR Ref. File 3")                      \
    ENTRY(NCartoni, "N_CARTONI", Integer, 0, Value, "N. Cartoni")                                 \
    ENTRY(TotArrived, "TOT_ARRIVED", Integer, 0, Value, "Tot. Arrived")                           \
    ENTRY(CodiceABarre, "CODICE_A_BARRE", Text, 40, Value, "Codice a barre")                      \
    ENTRY(Bar10, "BAR_10", Text, 30, Value, "Bar. 10")                                            \
    ENTRY(Article, "ARTICLE", Text, 40, Value, "Article")                                         \
    ENTRY(Description, "DESCRIPTION", Text, 64, Value, "Description")                             \
    ENTRY(ProdCode, "PROD_CODE", Text, 10, Value, "Prod. Code")                                   \
    ENTRY(Colour, "COLOUR", Text, 64, Value, "Colour")                                            \
    ENTRY(SizerUnc, "SIZER_UNC", Text, 20, Value, "Sizer Unc.")                                   \
    ENTRY(Y, "Y", Integer, 0, Value, "Y")                                                         \
    ENTRY(SizerUnd, "SIZER_UND", Text, 64, Value, "Sizer Und.")                                   \
    ENTRY(PairScrt, "PAIR_SCRT", Integer, 0, Value, "Pair Scrt.")                                 \
    ENTRY(X, "X", Text, 10, Value, "X")                                                           \
    ENTRY(ValuePair, "VALUE_PAIR", Double, 0, Value, "Value Pair")                                \
    ENTRY(GoodsVal, "GOODS_VAL", Double, 0, Value, "Goods Val.")                                  \
    ENTRY(CodForProv, "COD_FOR_PROV", Text, 12, Value, "Cod. For. Prov.")                         \
    ENTRY(CodCliProv, "COD_CLI_PROV", Text, 10, Value, "Cod. Cli. Prov.")                         \
    ENTRY(DataOrdProv, "DATA_ORD_PROV", Date, 0, Value, "Data ord. Prov.")                        \
    ENTRY(NumOrdProv, "NUM_ORD_PROV", Text, 20, Value, "Num. Ord. Prov.")                         \
    ENTRY(Pallet, "PALLET", Integer, 0, Value, "Pallet")                                          \
    ENTRY(Sospeso, "SOSPESO", SmallInt, 0, Value, "Sospeso")                                      \
    ENTRY(Appartaggio, "APPARTAGGIO", SmallInt, 0, Value, "Appartaggio")                          \
    ENTRY(SegnaPallet, "SEGNAPALLET", Text, 15, Value, "Segnapallet")                             \
    ENTRY(Posizione, "POSIZIONE", Text, 10, Value, "Posizione")                                   \
    ENTRY(CodiceABarreDep, "CODICE_A_BARRE_DEP", Text, 40, Value, "Codice a barre dep.")          \
    ENTRY(ClientOrderNr, "CLIENT_ORDER_NR", Text, 20, Value, "Client Order nr")                   \
    ENTRY(ClientOrderName, "CLIENT_ORDER_NAME", Text, 20, Value, "Client Order Name")             \
    ENTRY(Brand, "BRAND", Text, 20, Value, "Brand")                                               \
    ENTRY(KeepSeparate1, "KEEP_SEPARATE_1", Text, 20, Value, "Keep Separate 1")                   \
    ENTRY(RS, "RS", Text, 20, Value, "RS")                                                        \
    ENTRY(LastUpdate, "LAST_UPDATE", DateTime, 0, RunValue, "Last Update")                        \
    ENTRY(LastSfCharged, "LAST_SF_CHARGED", Text, 20, RunValue, "Last SF Charged")                \
    ENTRY(Sellable, "SELLABLE", Text, 30, Value, "SELLABLE")                                      \
    ENTRY(Unsellable, "UNSELLABLE", Text, 30, Value, "UNSELLABLE")                                \
    ENTRY(RsAStock, "RS_A_STOCK", Text, 30, Value, "RS A STOCK")                                  \
    ENTRY(OrderRs, "ORDER_RS", Text, 20, Value, "ORDER RS")                                       \
    ENTRY(Unidentified, "UNIDENTIFIED", Text, 30, Value, "UNIDENTIFIED")                          \
    ENTRY(WaitingToShip, "WAITING_TO_SHIP", Text, 30, Value, "WAITING TO SHIP")                   \
    ENTRY(WsCustomerName, "WS_CUSTOMER_NAME", Text, 64, Value, kNotExported)                      \
    ENTRY(WsCustomerOrder, "WS_CUSTOMER_ORDER", Text, 15, Value, "WS CUSTOMER ORDER")             \
    ENTRY(Shipped, "SHIPPED", Text, 30, Value, "SHIPPED")                                         \
    ENTRY(ShippedCustName, "SHIPPED_CUST_NAME", Text, 64, Value, "SHIPPED CUST NAME")             \
    ENTRY(ShippedDeliveryName, "SHIPPED_DELIVERY_NAME", Text, 64, Value, "SHIPPED DELIVERY NAME") \
    ENTRY(DeliveryAddress, "DELIVERY_ADDRESS", Text, 64, Value, "DELIVERY ADDRESS")               \
    ENTRY(PostCode, "POST_CODE", Text, 10, Value, "POST CODE")                                    \
    ENTRY(City, "CITY", Text, 64, Value, "CITY")                                                  \
    ENTRY(Country, "COUNTRY", Text, 64, Value, "COUNTRY")                                         \
    ENTRY(Tel, "TEL", Text, 128, Value, "TEL")                                                    \
    ENTRY(EMail, "EMAIL", Text, 128, Value, "EMAIL")                                              \
    ENTRY(ShipmentNr, "SHIPMENT_NR", Integer, 0, Value, "SHIPMENT NR")                            \
    ENTRY(RifOrder, "RIF_ORDER", Text, 20, Value, "ORDER")                                        \
    ENTRY(Cod, "COD", Double, 0, Value, "COD")                                                    \
    ENTRY(ShippedDate, "SHIPPED_DATE", Date, 0, Value, "SHIPPED DATE")                            \
    ENTRY(Pkl, "PKL", Integer, 0, Value, "PKL")                                                   \
    ENTRY(FileNr, "FILE_NR", Text, 20, Value, "FILE NR")                                          \
    ENTRY(FileDate, "FILE_DATE", Date, 0, Value, "FILE DATE")                                     \
    ENTRY(Cancelled, "CANCELLED", SmallInt, 0, Value, "CANCELLED")                                \
    ENTRY(SpedPallet, "SPEDPALLET", Integer, 0, Value, "SPEDPALLET")                              \
    ENTRY(Sender, "SENDER", Text, 64, Value, "SENDER")                                            \
    ENTRY(Anomaly, "ANOMALY", Text, 64, Value, "ANOMALY")                                         \
    ENTRY(AnomLastUpdate, "ANOM_LASTUPDATE", DateTime, 0, Value, "ANOM_LASTUPDATE")               \
    ENTRY(ArticleCodeSap, "ARTICLE_CODE_SAP", Text, 30, Value, "ARTICLE_CODE_SAP")                \
    ENTRY(Peso, "PESO", Double, 0, Value, "Peso")                                                 \
    ENTRY(Volume, "VOLUME", Double, 0, Value, "Volume")                                           \
    ENTRY(DataDocumento, "DATA_DOCUMENTO", Date, 0, Value, "Data documento")

// The run header: ENTRY(Property, "COLUMN", Kind, Max)
#define REPORT_HEADER_COLUMNS(ENTRY)                          \
    ENTRY(Id, "ID", Integer, 0)                               \
    ENTRY(DataOra, "DATAORA", DateTime, 0)                    \
    ENTRY(Depositante, "DEPOSITANTE", Text, 10)               \
    ENTRY(NumeroRecordTot, "NUMERORECORDTOT", Integer, 0)     \
    ENTRY(NumeroRecordVariaz, "NUMERORECORDVARIAZ", Integer, 0)

#define REPORT_COUNT_ONE(...) +1
inline constexpr std::size_t kReportRowColumnCount = 0 REPORT_ROW_COLUMNS(REPORT_COUNT_ONE);
inline constexpr std::size_t kReportHeaderColumnCount = 0 REPORT_HEADER_COLUMNS(REPORT_COUNT_ONE);
#undef REPORT_COUNT_ONE
