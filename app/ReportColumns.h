#pragma once
// The 78 values of a report row, defined once: property, history column, kind, maximum length
// (UTF-16 code units, texts only) and whether the comparison of two runs looks at the value.
// The row record's fields and accessors, its binding, reading and comparison, and the text of the
// history insert are all generated from this list.
//
// ENTRY(Property, "COLUMN", Kind, Max, Compared)
// (The parameter is not called X: one of the properties is.)

#define REPORT_ROW_COLUMNS(ENTRY)                                              \
    ENTRY(LogReportPlimT_Id, "LOGREPORTPLIMT_ID", Integer, 0, false)           \
    ENTRY(NRiga, "NRIGA", Integer, 0, false)                                   \
    ENTRY(NrDocumento, "NR_DOCUMENTO", Text, 30, true)                         \
    ENTRY(DataArrivo, "DATA_ARRIVO", Date, 0, true)                            \
    ENTRY(Causale, "CAUSALE", Text, 4, true)                                   \
    ENTRY(RagSocFornitore, "RAG_SOC_FORNITORE", Text, 64, true)                \
    ENTRY(RagSocCliente, "RAG_SOC_CLIENTE", Text, 64, true)                    \
    ENTRY(RefTruck1, "REF_TRUCK_1", Text, 20, true)                            \
    ENTRY(RefTruck2, "REF_TRUCK_2", Text, 20, true)                            \
    ENTRY(RefTruck3, "REF_TRUCK_3", Text, 20, true)                            \
    ENTRY(CRMRefFile1, "CRM_REF_FILE_1", Text, 20, true)                       \
    ENTRY(CRMRefFile2, "CRM_REF_FILE_2", Text, 20, true)                       \
    ENTRY(CRMRefFile3, "CRM_REF_FILE_3", Text, 20, true)                       \
    ENTRY(NCartoni, "N_CARTONI", Integer, 0, true)                             \
    ENTRY(TotArrived, "TOT_ARRIVED", Integer, 0, true)                         \
    ENTRY(CodiceABarre, "CODICE_A_BARRE", Text, 40, true)                      \
    ENTRY(Bar10, "BAR_10", Text, 30, true)                                     \
    ENTRY(Article, "ARTICLE", Text, 40, true)                                  \
    ENTRY(Description, "DESCRIPTION", Text, 64, true)                          \
    ENTRY(ProdCode, "PROD_CODE", Text, 10, true)                               \
    ENTRY(Colour, "COLOUR", Text, 64, true)                                    \
    ENTRY(SizerUnc, "SIZER_UNC", Text, 20, true)                               \
    ENTRY(Y, "Y", Integer, 0, true)                                            \
    ENTRY(SizerUnd, "SIZER_UND", Text, 64, true)                               \
    ENTRY(PairScrt, "PAIR_SCRT", Integer, 0, true)                             \
    ENTRY(X, "X", Text, 10, true)                                              \
    ENTRY(ValuePair, "VALUE_PAIR", Double, 0, true)                            \
    ENTRY(GoodsVal, "GOODS_VAL", Double, 0, true)                              \
    ENTRY(CodForProv, "COD_FOR_PROV", Text, 12, true)                          \
    ENTRY(CodCliProv, "COD_CLI_PROV", Text, 10, true)                          \
    ENTRY(DataOrdProv, "DATA_ORD_PROV", Date, 0, true)                         \
    ENTRY(NumOrdProv, "NUM_ORD_PROV", Text, 20, true)                          \
    ENTRY(Pallet, "PALLET", Integer, 0, true)                                  \
    ENTRY(Sospeso, "SOSPESO", SmallInt, 0, true)                               \
    ENTRY(Appartaggio, "APPARTAGGIO", SmallInt, 0, true)                       \
    ENTRY(SegnaPallet, "SEGNAPALLET", Text, 15, true)                          \
    ENTRY(Posizione, "POSIZIONE", Text, 10, true)                              \
    ENTRY(CodiceABarreDep, "CODICE_A_BARRE_DEP", Text, 40, true)               \
    ENTRY(ClientOrderNr, "CLIENT_ORDER_NR", Text, 20, true)                    \
    ENTRY(ClientOrderName, "CLIENT_ORDER_NAME", Text, 20, true)                \
    ENTRY(Brand, "BRAND", Text, 20, true)                                      \
    ENTRY(KeepSeparate1, "KEEP_SEPARATE_1", Text, 20, true)                    \
    ENTRY(RS, "RS", Text, 20, true)                                            \
    ENTRY(LastUpdate, "LAST_UPDATE", DateTime, 0, false)                       \
    ENTRY(LastSfCharged, "LAST_SF_CHARGED", Text, 20, false)                   \
    ENTRY(Sellable, "SELLABLE", Text, 30, true)                                \
    ENTRY(Unsellable, "UNSELLABLE", Text, 30, true)                            \
    ENTRY(RsAStock, "RS_A_STOCK", Text, 30, true)                              \
    ENTRY(OrderRs, "ORDER_RS", Text, 20, true)                                 \
    ENTRY(Unidentified, "UNIDENTIFIED", Text, 30, true)                        \
    ENTRY(WaitingToShip, "WAITING_TO_SHIP", Text, 30, true)                    \
    ENTRY(WsCustomerName, "WS_CUSTOMER_NAME", Text, 64, true)                  \
    ENTRY(WsCustomerOrder, "WS_CUSTOMER_ORDER", Text, 15, true)                \
    ENTRY(Shipped, "SHIPPED", Text, 30, true)                                  \
    ENTRY(ShippedCustName, "SHIPPED_CUST_NAME", Text, 64, true)                \
    ENTRY(ShippedDeliveryName, "SHIPPED_DELIVERY_NAME", Text, 64, true)        \
    ENTRY(DeliveryAddress, "DELIVERY_ADDRESS", Text, 64, true)                 \
    ENTRY(PostCode, "POST_CODE", Text, 10, true)                               \
    ENTRY(City, "CITY", Text, 64, true)                                        \
    ENTRY(Country, "COUNTRY", Text, 64, true)                                  \
    ENTRY(Tel, "TEL", Text, 128, true)                                         \
    ENTRY(EMail, "EMAIL", Text, 128, true)                                     \
    ENTRY(ShipmentNr, "SHIPMENT_NR", Integer, 0, true)                         \
    ENTRY(RifOrder, "RIF_ORDER", Text, 20, true)                               \
    ENTRY(Cod, "COD", Double, 0, true)                                         \
    ENTRY(ShippedDate, "SHIPPED_DATE", Date, 0, true)                          \
    ENTRY(Pkl, "PKL", Integer, 0, true)                                        \
    ENTRY(FileNr, "FILE_NR", Text, 20, true)                                   \
    ENTRY(FileDate, "FILE_DATE", Date, 0, true)                                \
    ENTRY(Cancelled, "CANCELLED", SmallInt, 0, true)                           \
    ENTRY(SpedPallet, "SPEDPALLET", Integer, 0, true)                          \
    ENTRY(Sender, "SENDER", Text, 64, true)                                    \
    ENTRY(Anomaly, "ANOMALY", Text, 64, true)                                  \
    ENTRY(AnomLastUpdate, "ANOM_LASTUPDATE", DateTime, 0, true)                \
    ENTRY(ArticleCodeSap, "ARTICLE_CODE_SAP", Text, 30, true)                  \
    ENTRY(Peso, "PESO", Double, 0, true)                                       \
    ENTRY(Volume, "VOLUME", Double, 0, true)                                   \
    ENTRY(DataDocumento, "DATA_DOCUMENTO", Date, 0, true)

// The run header: ENTRY(Property, "COLUMN", Kind, Max)
#define REPORT_HEADER_COLUMNS(ENTRY)                          \
    ENTRY(Id, "ID", Integer, 0)                               \
    ENTRY(DataOra, "DATAORA", DateTime, 0)                    \
    ENTRY(Depositante, "DEPOSITANTE", Text, 10)               \
    ENTRY(NumeroRecordTot, "NUMERORECORDTOT", Integer, 0)     \
    ENTRY(NumeroRecordVariaz, "NUMERORECORDVARIAZ", Integer, 0)
