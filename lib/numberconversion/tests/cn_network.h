// A small corporate network of locations for the lookup and call-type tests.
#pragma once

namespace nc_test {

// Munich (ranges 1000-1999, 5000-5999 behind 49 89 7007) dials Berlin with 0, Hamburg with 01
// and Vienna (no site) with 5; Berlin has no ranges, only its public prefix 49 30 555.
inline constexpr char kCnNetwork[] = R"(<?xml version="1.0"?>
<ConfigArchive version="1.2">
 <LocationAdmin name="LocationAdmin" value="">
  <LocationSet name="LocationSet" value="">
   <Location name="Munich" value="">
    <DomLevelContainer name="In" value="Level">
     <DomainLevel name="Level[0]" value=""><Variable name="Type" value="CountryCode"/><Variable name="Number" value="49"/></DomainLevel>
     <DomainLevel name="Level[1]" value=""><Variable name="Type" value="AreaCode"/><Variable name="Number" value="89"/></DomainLevel>
     <DomainLevel name="Level[2]" value=""><Variable name="Type" value="SubscriberCode"/><Variable name="Number" value="7007"/></DomainLevel>
     <DomainLevel name="Level[3]" value=""><Variable name="Type" value="RangeCode"/><Variable name="Number" value="ExtensionCode=1000-1999"/></DomainLevel>
     <DomainLevel name="Level[4]" value=""><Variable name="Type" value="RangeCode"/><Variable name="Number" value="ExtensionCode=5000-5999"/></DomainLevel>
    </DomLevelContainer>
    <Variable name="IsCorporateNetworkSite" value="true"/>
    <PropertySet name="CNPrefixList" value="">
     <MultiTenantPrefix name="Berlin" value="0"/>
     <MultiTenantPrefix name="Hamburg" value="01"/>
     <MultiTenantPrefix name="Nowhere" value="7"/>
     <MultiTenantPrefix name="Vienna" value="5"/>
     <MultiTenantPrefix name="Zagreb" value=""/>
    </PropertySet>
   </Location>
   <Location name="Berlin" value="">
    <DomLevelContainer name="In" value="Level">
     <DomainLevel name="Level[0]" value=""><Variable name="Type" value="CountryCode"/><Variable name="Number" value="49"/></DomainLevel>
     <DomainLevel name="Level[1]" value=""><Variable name="Type" value="AreaCode"/><Variable name="Number" value="30"/></DomainLevel>
     <DomainLevel name="Level[2]" value=""><Variable name="Type" value="SubscriberCode"/><Variable name="Number" value="555"/></DomainLevel>
    </DomLevelContainer>
    <Variable name="IsCorporateNetworkSite" value="true"/>
   </Location>
   <Location name="Hamburg" value=""><Variable name="IsCorporateNetworkSite" value="true"/></Location>
   <Location name="Vienna" value=""><Variable name="IsCorporateNetworkSite" value="false"/></Location>
   <Location name="Zagreb" value=""><Variable name="IsCorporateNetworkSite" value="true"/></Location>
  </LocationSet>
  <Variable name="MasterLocation" value="Munich"/>
 </LocationAdmin>
</ConfigArchive>)";

}  // namespace nc_test
