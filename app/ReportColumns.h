#pragma once
// The 78 values of a report row, defined once: property, history column, kind, maximum length
// (UTF-16 code units, texts only) and whether the comparison of two runs looks at the value.
// The row record's fields and accessors, its binding, reading and comparison, and the text of the
// history insert are all generated from this list.
//
// X(Property, "COLUMN", Kind, Max, Compared)

#define REPORT_ROW_COLUMNS(X)                                              \
    X(LogReportPlimT_Id, "LOGREPORTPLIMT_ID", Integer, 0, false)           \
    X(NRiga, "NRIGA", Integer, 0, false)                                   \
    X(NrDocumento, "NR_DOCUMENTO", Text, 30, true)                         \
    X(DataArrivo, "DATA_ARRIVO", Date, 0, true)                            \
    X(Causale, "CAUSALE", Text, 4, true)                                   \
    X(RagSocFornitore, "RAG_SOC_FORNITORE", Text, 64, true)                \
    X(RagSocCliente, "RAG_SOC_CLIENTE", Text, 64, true)                    \
    X(RefTruck1, "REF_TRUCK_1", Text, 20, true)                            \
    X(RefTruck2, "REF_TRUCK_2", Text, 20, true)                            \
    X(RefTruck3, "REF_TRUCK_3", Text, 20, true)                            \
    X(CRMRefFile1, "CRM_REF_FILE_1", Text, 20, true)                       \
    X(CRMRefFile2, "CRM_REF_FILE_2", Text, 20, true)                       \
    X(CRMRefFile3, "CRM_REF_FILE_3", Text, 20, true)                       \
    X(NCartoni, "N_CARTONI", Integer, 0, true)                             \
    X(TotArrived, "TOT_ARRIVED", Integer, 0, true)                         \
    X(CodiceABarre, "CODICE_A_BARRE", Text, 40, true)                      \
    X(Bar10, "BAR_10", Text, 30, true)                                     \
    X(Article, "ARTICLE", Text, 40, true)                                  \
    X(Description, "DESCRIPTION", Text, 64, true)                          \
    X(ProdCode, "PROD_CODE", Text, 10, true)                               \
    X(Colour, "COLOUR", Text, 64, true)                                    \
    X(SizerUnc, "SIZER_UNC", Text, 20, true)                               \
    X(Y, "Y", Integer, 0, true)                                            \
    X(SizerUnd, "SIZER_UND", Text, 64, true)                               \
    X(PairScrt, "PAIR_SCRT", Integer, 0, true)                             \
    X(X, "X", Text, 10, true)                                              \
    X(ValuePair, "VALUE_PAIR", Double, 0, true)                            \
    X(GoodsVal, "GOODS_VAL", Double, 0, true)                              \
    X(CodForProv, "COD_FOR_PROV", Text, 12, true)                          \
    X(CodCliProv, "COD_CLI_PROV", Text, 10, true)                          \
    X(DataOrdProv, "DATA_ORD_PROV", Date, 0, true)                         \
    X(NumOrdProv, "NUM_ORD_PROV", Text, 20, true)                          \
    X(Pallet, "PALLET", Integer, 0, true)                                  \
    X(Sospeso, "SOSPESO", SmallInt, 0, true)                               \
    X(Appartaggio, "APPARTAGGIO", SmallInt, 0, true)                       \
    X(SegnaPallet, "SEGNAPALLET", Text, 15, true)                          \
    X(Posizione, "POSIZIONE", Text, 10, true)                              \
    X(CodiceABarreDep, "CODICE_A_BARRE_DEP", Text, 40, true)               \
    X(ClientOrderNr, "CLIENT_ORDER_NR", Text, 20, true)                    \
    X(ClientOrderName, "CLIENT_ORDER_NAME", Text, 20, true)                \
    X(Brand, "BRAND", Text, 20, true)                                      \
    X(KeepSeparate1, "KEEP_SEPARATE_1", Text, 20, true)                    \
    X(RS, "RS", Text, 20, true)                                            \
    X(LastUpdate, "LAST_UPDATE", DateTime, 0, false)                       \
    X(LastSfCharged, "LAST_SF_CHARGED", Text, 20, false)                   \
    X(Sellable, "SELLABLE", Text, 30, true)                                \
    X(Unsellable, "UNSELLABLE", Text, 30, true)                            \
    X(RsAStock, "RS_A_STOCK", Text, 30, true)                              \
    X(OrderRs, "ORDER_RS", Text, 20, true)                                 \
    X(Unidentified, "UNIDENTIFIED", Text, 30, true)                        \
    X(WaitingToShip, "WAITING_TO_SHIP", Text, 30, true)                    \
    X(WsCustomerName, "WS_CUSTOMER_NAME", Text, 64, true)                  \
    X(WsCustomerOrder, "WS_CUSTOMER_ORDER", Text, 15, true)                \
    X(Shipped, "SHIPPED", Text, 30, true)                                  \
    X(ShippedCustName, "SHIPPED_CUST_NAME", Text, 64, true)                \
    X(ShippedDeliveryName, "SHIPPED_DELIVERY_NAME", Text, 64, true)        \
    X(DeliveryAddress, "DELIVERY_ADDRESS", Text, 64, true)                 \
    X(PostCode, "POST_CODE", Text, 10, true)                               \
    X(City, "CITY", Text, 64, true)                                        \
    X(Country, "COUNTRY", Text, 64, true)                                  \
    X(Tel, "TEL", Text, 128, true)                                         \
    X(EMail, "EMAIL", Text, 128, true)                                     \
    X(ShipmentNr, "SHIPMENT_NR", Integer, 0, true)                         \
    X(RifOrder, "RIF_ORDER", Text, 20, true)                               \
    X(Cod, "COD", Double, 0, true)                                         \
    X(ShippedDate, "SHIPPED_DATE", Date, 0, true)                          \
    X(Pkl, "PKL", Integer, 0, true)                                        \
    X(FileNr, "FILE_NR", Text, 20, true)                                   \
    X(FileDate, "FILE_DATE", Date, 0, true)                                \
    X(Cancelled, "CANCELLED", SmallInt, 0, true)                           \
    X(SpedPallet, "SPEDPALLET", Integer, 0, true)                          \
    X(Sender, "SENDER", Text, 64, true)                                    \
    X(Anomaly, "ANOMALY", Text, 64, true)                                  \
    X(AnomLastUpdate, "ANOM_LASTUPDATE", DateTime, 0, true)                \
    X(ArticleCodeSap, "ARTICLE_CODE_SAP", Text, 30, true)                  \
    X(Peso, "PESO", Double, 0, true)                                       \
    X(Volume, "VOLUME", Double, 0, true)                                   \
    X(DataDocumento, "DATA_DOCUMENTO", Date, 0, true)

// The run header: X(Property, "COLUMN", Kind, Max)
#define REPORT_HEADER_COLUMNS(X)                          \
    X(Id, "ID", Integer, 0)                               \
    X(DataOra, "DATAORA", DateTime, 0)                    \
    X(Depositante, "DEPOSITANTE", Text, 10)               \
    X(NumeroRecordTot, "NUMERORECORDTOT", Integer, 0)     \
    X(NumeroRecordVariaz, "NUMERORECORDVARIAZ", Integer, 0)
