/* CRM database: shipment practices and the parcels they carry. */
CREATE TABLE PAXTO (
  ID                        INTEGER NOT NULL PRIMARY KEY,
  PROG_NR                   INTEGER,
  PAXTO_NAME                VARCHAR(30),
  STATUS_ELIMINAZ           VARCHAR(20),
  CUSTOMER_NAME             VARCHAR(80),
  NAME_OF_DELIVERY_ADDRESS  VARCHAR(80),
  ADDRESS                   VARCHAR(80),
  POSTAL_CODE               VARCHAR(15),
  CITY                      VARCHAR(80),
  COUNTRY                   VARCHAR(80),
  PHONE                     VARCHAR(150),
  E_MAIL                    VARCHAR(150),
  SENDER                    VARCHAR(80),
  CRT_ON_PLT                INTEGER,
  COD                       DOUBLE PRECISION,
  DELIVERY_TO_KALMORA       DATE,
  LAST_UPDATE               TIMESTAMP
);
CREATE INDEX PAXTO_PROG_NR ON PAXTO (PROG_NR);

CREATE TABLE PAXTO_COLLI (
  ID               INTEGER NOT NULL PRIMARY KEY,
  ID_PRATICA       INTEGER,
  CODICE10_MIRVO   VARCHAR(40),
  RIFORDINE_MIRVO  VARCHAR(30),
  ANOMALY_OR_OK    VARCHAR(80)
);
CREATE INDEX PAXTO_COLLI_KEY ON PAXTO_COLLI (ID_PRATICA, CODICE10_MIRVO);
COMMIT;
