/*
 * Supplies the cost submission schema as one text constant, along with the namespace declaration
 * for the tns prefix. The schema is self-contained, with its date types declared at the end, so a
 * document can be validated against it without loading another file. Both functions return views
 * of static storage, which stay valid for the life of the program.
 */
#include "host/costsubmissionschema.h"

#include <string>

namespace orvane::host {

// Builds the attribute text that declares the tns prefix for kCommonTypesNamespace. It is built
// once, on the first call, and kept in a static string, so the returned view outlives every
// caller.
std::string_view commonTypesDeclaration() {
    static const std::string text = "xmlns:tns=\"" + std::string(kCommonTypesNamespace) + "\"";
    return text;
}

// The published schema imports CommonTypes.xsd for `tns:HeaderTransactionDate`;
// here that import and the tns prefix are gone and the two simple types stand
// at the end of the schema.
std::string_view costSubmissionSchema() {
    // The XSD delimiter of the raw literal lets the quotes and parentheses of the pattern stand
    // unescaped. The text starts with the XML declaration with no whitespace before it, as XML
    // requires. A document must hold one Header followed by at least one Claim. Every element of a
    // sequence is required and in a fixed order, since only Resubmission sets minOccurs. With no
    // targetNamespace, the elements belong to no namespace. RecordCount is only typed as an
    // integer; nothing here ties it to the number of Claim elements.
    static constexpr std::string_view schema = R"XSD(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" elementFormDefault="qualified" version="2.0" id="CostSubmission">
  <xs:element name="Cost.Submission">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="Header" type="HeaderType"/>
        <xs:element name="Claim" type="ClaimType" maxOccurs="unbounded"/>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
  <xs:complexType name="HeaderType">
    <xs:sequence>
      <xs:element name="SenderID" type="xs:string"/>
      <xs:element name="ReceiverID">
        <xs:simpleType>
          <xs:restriction base="xs:string">
            <xs:enumeration value="HAAD"/>
          </xs:restriction>
        </xs:simpleType>
      </xs:element>
      <xs:element name="TransactionDate" type="HeaderTransactionDate"/>
      <xs:element name="RecordCount" type="xs:int"/>
      <xs:element name="DispositionFlag" type="xs:string"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="ClaimType">
    <xs:sequence>
      <xs:element name="ID" type="xs:string"/>
      <xs:element name="ProviderID" type="xs:string"/>
      <xs:element name="Encounter" type="EncounterType"/>
      <xs:element name="Resubmission" type="ResubmissionType" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="EncounterType">
    <xs:sequence>
      <xs:element name="FacilityID" type="xs:string"/>
      <xs:element name="ID" type="xs:string"/>
      <xs:element name="PatientID" type="xs:string"/>
      <xs:element name="Type" type="xs:int"/>
      <xs:element name="Start" type="HeaderTransactionDate"/>
      <xs:element name="End" type="HeaderTransactionDate"/>
      <xs:element name="StartType" type="xs:int"/>
      <xs:element name="Specialty" type="xs:string"/>
      <xs:element name="SubSpecialty" type="xs:string"/>
      <xs:element name="DRGCode" type="xs:string"/>
      <xs:element name="EndType" type="xs:int"/>
      <xs:element name="Diagnosis" type="DiagnosisType"/>
      <xs:element name="Procedure" type="ProcedureType"/>
      <xs:element name="EDTriageLevel" type="xs:int"/>
      <xs:element name="OPAttendanceType" type="xs:string"/>
      <xs:element name="TheatreAttendanceFlag" type="xs:int"/>
      <xs:element name="CriticalCareTime" type="xs:int"/>
      <xs:element name="VentilationTime" type="xs:int"/>
      <xs:element name="CostBucketDirect" type="CostBucketType"/>
      <xs:element name="CostBucketOverheads" type="CostBucketType"/>
      <xs:element name="CostTypeDetails" type="CostTypeDetailsType"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="DiagnosisType">
    <xs:sequence>
      <xs:element name="Type" type="xs:string"/>
      <xs:element name="Code" type="xs:string"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="ProcedureType">
    <xs:sequence>
      <xs:element name="Type" type="xs:string"/>
      <xs:element name="Code" type="xs:string"/>
      <xs:element name="Duration" type="xs:int"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="CostBucketType">
    <xs:sequence>
      <xs:element name="Allied" type="xs:decimal"/>
      <xs:element name="Anaesthesia" type="xs:decimal"/>
      <xs:element name="ED" type="xs:decimal"/>
      <xs:element name="ICU" type="xs:decimal"/>
      <xs:element name="Imaging" type="xs:decimal"/>
      <xs:element name="Laboratory" type="xs:decimal"/>
      <xs:element name="Physician" type="xs:decimal"/>
      <xs:element name="OP" type="xs:decimal"/>
      <xs:element name="OR" type="xs:decimal"/>
      <xs:element name="Other" type="xs:decimal"/>
      <xs:element name="Pharmacy" type="xs:decimal"/>
      <xs:element name="Prosthesis" type="xs:decimal"/>
      <xs:element name="Supplies" type="xs:decimal"/>
      <xs:element name="SPS" type="xs:decimal"/>
      <xs:element name="Ward" type="xs:decimal"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="CostTypeDetailsType">
    <xs:sequence>
      <xs:element name="SWNurs" type="xs:decimal"/>
      <xs:element name="SWDoc" type="xs:decimal"/>
      <xs:element name="SWAllied" type="xs:decimal"/>
      <xs:element name="SWNonClin" type="xs:decimal"/>
      <xs:element name="Laboratory" type="xs:decimal"/>
      <xs:element name="Imaging" type="xs:decimal"/>
      <xs:element name="Pharmacy" type="xs:decimal"/>
      <xs:element name="Prostheses" type="xs:decimal"/>
      <xs:element name="MS" type="xs:decimal"/>
      <xs:element name="Hotel" type="xs:decimal"/>
      <xs:element name="GS" type="xs:decimal"/>
      <xs:element name="Depreciation" type="xs:decimal"/>
      <xs:element name="OHF" type="xs:decimal"/>
      <xs:element name="OHC" type="xs:decimal"/>
      <xs:element name="NABMs" type="xs:decimal"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="ResubmissionType">
    <xs:sequence>
      <xs:element name="Type" type="xs:string"/>
      <xs:element name="Comment" type="xs:string"/>
    </xs:sequence>
  </xs:complexType>
  <!-- Inlined from CommonTypes.xsd for standalone validation -->
  <xs:simpleType name="DateTimeForm">
    <xs:annotation>
      <xs:documentation>Date + Time data type enforcing the format: "dd/mm/yyyy HH:MM"</xs:documentation>
    </xs:annotation>
    <xs:restriction base="xs:string">
      <xs:whiteSpace value="collapse"/>
      <xs:minLength value="1"/>
      <xs:pattern value="\d{2}/\d{2}/\d{4} (20|21|22|23|[0-1]?\d):[0-5]?\d"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="HeaderTransactionDate">
    <xs:annotation>
      <xs:documentation>System generated date and time specifying when the transaction was generated.</xs:documentation>
    </xs:annotation>
    <xs:restriction base="DateTimeForm"/>
  </xs:simpleType>
</xs:schema>
)XSD";
    // In the date type, whitespace is collapsed before the pattern applies. The pattern takes a
    // two-digit day and month and a four-digit year, then an hour from 0 to 23 and a minute from 0
    // to 59, each of which may be a single digit, so hour 24 fails. CostBucketDirect and
    // CostBucketOverheads share one type of fifteen decimals in a fixed order. CostTypeDetails has
    // fifteen more, and all of them are required even when zero.
    return schema;
}

}  // namespace orvane::host
